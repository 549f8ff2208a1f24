// The editor commands of tonalith-host. Both run the plug-in in-process (the
// same code as Tonalith.so, linked into the host):
//
//   screenshot OUT.png [--program N|NAME] [--set INDEX=VALUE]... [--param NAME=VALUE]...
//              [--feed SECONDS] [--select BAND] [--listen BAND] [--scale PERCENT]
//       opens the editor offscreen, optionally feeds SECONDS of pink noise
//       through processReplacing while idling the editor in step with the
//       audio (so the analysers show a spectrum and the timer runs), and
//       writes what the window shows as a PNG. --select shows a band selected,
//       with its bandwidth strip or Q ring and its information box. --scale
//       draws the window at one of the editor's sizes (100 % when not given,
//       so that the picture does not depend on the user's setting).
//   edit [--program N|NAME] [--set INDEX=VALUE]... [--param NAME=VALUE]... [--seconds S] [--noise]
//        [--scale PERCENT]
//       opens the editor in a top-level X11 window through the editor
//       opcodes (effEditGetRect, effEditOpen, effEditIdle every 20 ms,
//       effEditClose), like a host, until the window is closed or S seconds
//       have passed; --noise plays pink noise through the effect on an audio
//       thread meanwhile (the output is discarded). The window opens at the
//       user's editor size (or --scale, for this run only) and follows the
//       editor's requests to resize it (canDo "sizeWindow").
//
// --set values are normalised (0..1), as the host sets them; --param takes
// a parameter's name and a value as it is shown.
#pragma once

// argv[1] is the command's name.
int commandScreenshot(int argc, char** argv);
int commandEdit(int argc, char** argv);
