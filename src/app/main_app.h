#pragma once
// The application object: starts sockets support and runs the main dialog modally.

class CMainApp {
public:
    // Always false: the program ends when the main dialog closes.
    bool InitInstance();
};
