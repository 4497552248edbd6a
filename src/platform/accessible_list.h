#pragma once
// The accessible form of our drop-down lists. Qt's own reads a list's current value as its
// name on Linux and leaves the label to the labelled-by relation, so a screen reader that
// announces names says "Disable" or "9600" alone; ours names the list after its label (its
// accessible name, else its buddy label) and keeps the current entry as the value.

// Installs the factory once; lists asked for before keep the interface they got.
void InstallAccessibleLists();
