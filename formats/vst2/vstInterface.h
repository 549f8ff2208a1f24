// Our own description of the VST 2.4 binary interface on LP64 Linux:
// the AEffect record, the callback shapes, opcode and flag numbers and the
// few auxiliary records the plug-in reads. Written from the published field
// offsets and opcode numbers; layout is checked by static_asserts below.
#pragma once

#include <cstddef>
#include <cstdint>

using VstInt16 = int16_t;
using VstInt32 = int32_t;
using VstIntPtr = intptr_t;

// Declared ahead because the callback types below take an AEffect pointer while the record itself
// stores pointers of those types.
struct AEffect;

using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                          float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

// Packs four characters into one number with the first in the highest byte, so 'V', 's', 't', 'P'
// gives 0x56737450. Being constexpr, it can also initialise constants such as kEffectMagic.
constexpr VstInt32 vstFourCC(char a, char b, char c, char d) {
  // Each char passes through uint8_t first because char may be signed: 0xE9 would otherwise widen
  // to 0xFFFFFFE9 and set all the bits above it. The shifts are done unsigned so that a first
  // character of 0x80 or more does not shift into a sign bit.
  return static_cast<VstInt32>(
      (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
      (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr VstInt32 kEffectMagic = vstFourCC('V', 's', 't', 'P');

// The record shared with the host, which reads the fields and calls the function pointers by fixed
// offset. Order and widths are therefore binary contract: a field inserted, removed or resized
// moves everything after it. AudioEffect value-initialises its copy, so fields nobody sets stay
// zero.
struct AEffect {
  VstInt32 magic;
  // The pointer needs 8-byte alignment, so four bytes of padding follow magic and this lands at
  // offset 8.
  AEffectDispatcherProc dispatcher;
  AEffectProcessProc process;  // the accumulating form
  AEffectSetParameterProc setParameter;
  AEffectGetParameterProc getParameter;
  VstInt32 numPrograms;
  VstInt32 numParams;
  VstInt32 numInputs;
  VstInt32 numOutputs;
  // A set of VstAEffectFlags bits, changed one at a time through AudioEffect::setFlag.
  VstInt32 flags;
  VstIntPtr resvd1;
  VstIntPtr resvd2;
  // Latency in samples. It can change while the host is reading it, so vst2Effect::latencyChanged
  // stores it through an atomic_ref, which relies on the field staying a naturally aligned 32-bit
  // integer.
  VstInt32 initialDelay;
  VstInt32 realQualities;
  VstInt32 offQualities;
  float ioRatio;
  void* object;
  void* user;
  VstInt32 uniqueID;
  VstInt32 version;
  AEffectProcessProc processReplacing;
  AEffectProcessDoubleProc processDoubleReplacing;
  // Pads the record from offset 136 to its full 192 bytes.
  char future[56];
};

// These offsets assume 8-byte pointers. A build with 4-byte pointers stops here instead of
// producing a record the host would misread.
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(sizeof(AEffect) == 192);

// Single bits for AEffect::flags. The fixed VstInt32 base gives them the field's own type, so
// setFlag can OR them in and mask them out directly.
enum VstAEffectFlags : VstInt32 {
  effFlagsHasEditor = 1 << 0,
  effFlagsCanMono = 1 << 3,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsCanDoubleReplacing = 1 << 12,
};

// Host to plug-in.
enum AEffectOpcodes : VstInt32 {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  // The value argument carries the state: nonzero switches processing on (resume), zero switches
  // it off (suspend).
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetSpeakerArrangement = 42,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effGetSpeakerArrangement = 69,
  effStartProcess = 71,
  effStopProcess = 72,
  effSetProcessPrecision = 77,
};

// Plug-in to host.
enum AudioMasterOpcodes : VstInt32 {
  // Sent between audioMasterBeginEdit and audioMasterEndEdit for the same index, so the host
  // records the changes as one gesture.
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  // Tells the host to read the record again, so a changed initialDelay must be stored before this
  // is sent.
  audioMasterIOChanged = 13,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

enum VstPlugCategory : VstInt32 { kPlugCategUnknown = 0, kPlugCategEffect = 1 };

// Text limits. The 2.4 limits are far smaller than what every host examined
// hands out (256 bytes and more), but a few hosts do pass exactly these sizes;
// see AudioEffect.cpp for the bounds we actually write.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
// vst2Effect.cpp asserts that the engine's text capacity equals this and its name capacity is one
// more, so changing it alone breaks the build.
constexpr int kVstExtMaxParamStrLen = 32;
// Passed to copyToHost as a capacity that includes the terminator, leaving room for 31 characters.
// The product string is written through the same call and has the same bound.
constexpr int kVstMaxEffectNameLen = 32;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;

// Edges, not a size: width is right minus left and height is bottom minus top. The 16-bit fields
// cap a coordinate at 32767.
struct ERect {
  VstInt16 top;
  VstInt16 left;
  VstInt16 bottom;
  VstInt16 right;
};
static_assert(sizeof(ERect) == 8);

struct VstSpeakerProperties {
  float azimuth;
  float elevation;
  float radius;
  float reserved;
  char name[64];
  VstInt32 type;
  char future[28];
};
static_assert(sizeof(VstSpeakerProperties) == 112);

// The channel count sits ahead of the speaker array, so vst2Effect::setSpeakerArrangement can read
// it without touching any speaker entry.
struct VstSpeakerArrangement {
  VstInt32 type;  // -2 user, -1 empty, 0 mono, 1 stereo, ...
  VstInt32 numChannels;
  VstSpeakerProperties speakers[8];
};
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
// 8 bytes of header plus 8 speakers of 112 bytes.
static_assert(sizeof(VstSpeakerArrangement) == 904);

// What a host's generic editor may show of a parameter (effGetParameterProperties).
enum VstParameterFlags : VstInt32 {
  kVstParameterIsSwitch = 1 << 0,
  kVstParameterUsesIntegerMinMax = 1 << 1,
  kVstParameterUsesFloatStep = 1 << 2,
  kVstParameterUsesIntStep = 1 << 3,
  kVstParameterSupportsDisplayIndex = 1 << 4,
  kVstParameterSupportsDisplayCategory = 1 << 5,
  kVstParameterCanRamp = 1 << 6,
};

// Filled by getParameterProperties, which clears it first. The flags say which of the step and
// range fields count, so a value stored without its flag means nothing to the host.
struct VstParameterProperties {
  // Steps in the normalised 0..1 range: a choice whose stepCount() is 4 gets 0.25 in all three
  // step fields.
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  VstInt32 flags;
  VstInt32 minInteger;
  VstInt32 maxInteger;
  VstInt32 stepInteger;
  VstInt32 largeStepInteger;
  // Holds seven characters and the terminator; copyText cuts longer names.
  char shortLabel[8];
  VstInt16 displayIndex;
  // The global parameters use 1 and band n uses n + 2, so band 0 is category 2.
  VstInt16 category;  // 1-based; 0: none
  VstInt16 numParametersInCategory;
  VstInt16 reserved;
  char categoryLabel[24];
  char future[16];
};
static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(sizeof(VstParameterProperties) == 152);

// A header for a variable-length list: numEvents gives the real count, and the host allocates room
// for more than two pointers when it needs to. sizeof therefore does not measure the list.
struct VstEvents {
  VstInt32 numEvents;
  VstIntPtr reserved;
  void* events[2];
};
static_assert(offsetof(VstEvents, events) == 16);
