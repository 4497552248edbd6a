#pragma once
// The font configuration (fontconfig reading its configuration files and font caches) is
// loaded once per process, in front of the first text measured: several milliseconds at every
// start. Started on a thread of its own before the application object is built, it loads
// beside the platform's own start-up instead.

// Starts the loading on a thread; a second call does nothing. From the main thread.
void StartFontWarmUp();

// Waits until the loading started by StartFontWarmUp has ended; returns at once when none was
// started or it has ended. From the main thread, before the first text is measured.
void FinishFontWarmUp();
