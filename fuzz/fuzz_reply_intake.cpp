// Device replies are the program's outside input: any datagram that reaches a socket's store
// ends up in one of the main dialog's parsers. Feeds them arbitrary bytes in every state the
// timers leave them in.
//
// Input: byte 0 picks the parser (bits 0..1), the awaited row (bits 2..6; 31 stands for no
// row) and the awaited acknowledgement (bit 7); the rest is the datagram (at most the 2000
// bytes a receive can deliver). The unicast socket is marked as having received, as it is
// when the timers hand its slot over, so that the three unicast parsers read the bytes.
#include "app/main_dlg.h"
#include "gui/main_dlg_probe.h"
#include "net/unicast_socket.h"
#include "platform/async_socket.h"
#include "platform/message_box.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

QApplication* g_pApp = nullptr;
// Raw and never freed at exit: the dialog must not outlive Qt's own teardown.
CMainDlg* g_pDlg = nullptr;
CMessageBoxRecorder* g_pBoxes = nullptr;

// A plain reply for row n, so that the row-bound parsers have rows to work on.
void ListOneDevice(uint8_t n) {
    uint8_t reply[212] = {'Q', 'E', 'V', '-', 'C', 'X', 'X', 'X', 1};
    reply[34] = 10;
    reply[37] = n;
    g_pDlg->ParseSearchReply(reply, int(sizeof reply));
}

void NewDialog() {
    delete g_pDlg;
    g_pDlg = new CMainDlg;
    g_pDlg->Create();
    g_pDlg->KillTimer(TIMER_CLOCK);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CAsyncSocket::SetLoopbackOnly(true);
    g_pApp = new QApplication(*argc, *argv);
    g_pBoxes = new CMessageBoxRecorder; // every notice answered at once
    NewDialog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2001)
        return 0;
    const uint8_t selector = data[0];
    // The parsers read a receive slot: 2000 bytes, the datagram at its start and the fill of
    // the last reset (0xCC) after it, as the sockets leave it.
    static uint8_t slot[2000];
    std::memset(slot, 0xCC, sizeof slot);
    std::memcpy(slot, data + 1, size - 1);
    const uint8_t* bytes = slot;
    const int length = int(size - 1);

    if (CMainDlgProbe(*g_pDlg).m_nRowCount >= 256)
        NewDialog();
    CMainDlgProbe probe(*g_pDlg);
    if (probe.m_nRowCount == 0)
        ListOneDevice(1);

    const int rowPick = (selector >> 2) & 31;
    probe.m_nSelectedRow = rowPick == 31 ? NO_ROW : rowPick % probe.m_nRowCount;
    probe.m_pUnicastSocket->Store(bytes, length);
    switch (selector & 3) {
    case 0:
        g_pDlg->ParseSearchReply(bytes, length);
        break;
    case 1:
        g_pDlg->ParseStatusReply(bytes, length);
        break;
    case 2:
        g_pDlg->ParseSetupReply(bytes, length);
        break;
    case 3:
        g_pDlg->ParseAckReply(bytes, length, (selector & 0x80) ? 9 : 3);
        break;
    }
    return 0;
}
