// tonalith-host bench: times any VST 2.4 plug-in on a fixed pink-noise input.
#pragma once

int commandBench(int argc, char** argv);
