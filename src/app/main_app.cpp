#include "app/main_app.h"

#include "app/main_dlg.h"
#include "platform/message_box.h"
#include "res/resource.h"

#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Sockets support is part of the system here; what can still fail is an IPv4 UDP socket.
bool SocketsSupported() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

bool CMainApp::InitInstance() {
    if (!SocketsSupported()) {
        AfxMessageBox(LoadResString(IDS_SOCKETS_INIT_FAILED), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Half a megabyte of device table: not for the stack.
    auto pDlg = std::make_unique<CMainDlg>();
    pDlg->DoModal();
    return false;
}
