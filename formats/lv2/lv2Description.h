// What the LV2 bundle and the LV2 plug-in agree on: the URIs, the port
// layout and each parameter port's symbol and name.
#pragma once

#include <string>

inline constexpr const char* kLv2PluginUri = "urn:brenmark:tonalith";
// The editor, an X11 UI in the plug-in's own module.
inline constexpr const char* kLv2UiUri = "urn:brenmark:tonalith#ui";
inline constexpr const char* kLv2PresetUriPrefix = "urn:brenmark:tonalith:preset:";
// The state's one property: the preset chunk (one program record).
inline constexpr const char* kLv2ChunkKeyUri = "urn:brenmark:tonalith#chunk";

// Ports: one control input per parameter at its own index, then the audio
// ports and the latency output.
enum : int {
  kLv2FirstAudioIn = 656,
  kLv2FirstAudioOut = 658,
  kLv2LatencyPort = 660,
  kLv2PortCount = 661,
};

// A parameter port's name and symbol: the parameter's name and id
// ("F3 Gain", "f3_gain"); empty outside the table.
std::string lv2PortName(int index);
std::string lv2PortSymbol(int index);
// A symbol from any text: lower case, runs of other characters as one "_".
std::string lv2SymbolFrom(const char* text);

// The rates an instance runs at.
inline constexpr double kLv2LowestRate = 8000.0;
inline constexpr double kLv2HighestRate = 768000.0;
// Frequency ports (the parameters whose range follows the rate) carry hertz
// with fixed bounds (hosts differ in whether they scale bounds given as
// fractions of the rate): from the effect's lowest frequency to its highest
// at the highest rate, so that every value the effect can hold fits. The
// effect itself limits a frequency to what its own rate allows. Defaults
// that follow the rate are given for this one.
inline constexpr double kLv2DefaultsRate = 48000.0;
bool lv2IsFrequencyPort(int index);
// Ports of what the instance is doing rather than of its settings (the
// spectrum and editor flags): the host's values are not taken, and the
// editor does not write them.
bool lv2IsInstancePort(int index);
// The default the description gives a port.
double lv2PortDefault(int index);
