#pragma once
// The program's images (icons 128 and 140, banner 138) live in a static library's Qt resources,
// which the linker keeps only when registered explicitly. Call once before the first window.

void InitQvlResources();
