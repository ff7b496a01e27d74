// The launcher window's controls and timers, by the ids of its dialog template.
#pragma once

namespace control {

inline constexpr int kLaunchGame = 4;
inline constexpr int kOverallBar = 1000;
inline constexpr int kFileBar = 1001;
inline constexpr int kStatusLine = 1002;
inline constexpr int kDetailLine = 1003;
inline constexpr int kRunInWindow = 1005;
inline constexpr int kDoubleSize = 1006;
inline constexpr int kDirectDraw = 1014;
inline constexpr int kDirectX = 1015;
inline constexpr int kOpenGl = 1016;
inline constexpr int k640x480 = 1017;
inline constexpr int k800x600 = 1018;
inline constexpr int kEnglish = 1019;
inline constexpr int kSpanish = 1020;
inline constexpr int kRendererGroup = 1021;
inline constexpr int kResolutionGroup = 1022;
inline constexpr int kWindowedGroup = 1023;
inline constexpr int kLanguageGroup = 1024;
inline constexpr int kRepair = 1025;

}  // namespace control

namespace timer {

inline constexpr int kStart = 0;  // the first tick starts the update
inline constexpr int kPoll = 1;   // watches the worker until its run ends
// Short, so that a routine start (a round trip or two) is not kept waiting by the window:
// the update starts as soon as the window is drawn (a tick comes only when no other
// message waits), and the run's end is seen within one tick. A tick reads one flag; 10 ms
// is also the shortest period Windows gives a timer.
inline constexpr unsigned kPeriodMs = 10;
// The start's one tick is due at once: the console's loop gives it as it begins, Windows
// after its shortest period. The poll's ticks are joined by one the run sends as it ends
// (LauncherView::TickNow), so the window does not wait a period for the outcome.
inline constexpr unsigned kStartMs = 0;

}  // namespace timer
