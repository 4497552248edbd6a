#pragma once
// The about box (dialog 100), opened from the system menu only.

#include "platform/dialog.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
};
