#include "artnet/ArtnetSocket.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <wx/msgdlg.h>

#include "app/Ids.h"
#include "artnet/ArtDmxPacket.h"

namespace {

void ShowMessageBox(const wxString& text) {
    wxMessageBox(text, "Message", wxOK | wxCENTRE, NULL);
}

dxArtnetSocket::MessageFunction g_messageFunction = ShowMessageBox;

}  // namespace

BEGIN_EVENT_TABLE(dxArtnetSocket, wxEvtHandler)
EVT_SOCKET(ID_ARTNET_SOCKET, dxArtnetSocket::OnSocketEvent)
EVT_TIMER(ID_POLL_TIMER, dxArtnetSocket::OnTimer)
END_EVENT_TABLE()

dxArtnetSocket::dxArtnetSocket(wxEvtHandler* owner, int id, bool anyLocalPort)
    : m_owner(owner), m_id(id), m_timer(this, ID_POLL_TIMER), m_socket(NULL) {
    if (!CreateSocket(anyLocalPort)) {
        ShowMessage("art-net: Socket init failed");
        return;
    }
    EnableBroadcast();
    m_socket->SetEventHandler(*this, ID_ARTNET_SOCKET);
    m_socket->SetNotify(wxSOCKET_INPUT_FLAG);
    m_socket->Notify(true);
    m_timer.Start(30, wxTIMER_CONTINUOUS);
}

dxArtnetSocket::~dxArtnetSocket() {
    // A plain delete: the toolkit's deferred Destroy() needs an event loop,
    // and none runs while the dialog is being torn down.
    delete m_socket;
}

bool dxArtnetSocket::CreateSocket(bool anyLocalPort) {
    wxIPV4address local;
    local.AnyAddress();
    if (!anyLocalPort) local.Service(ArtDmxPacket::kPort);

    m_socket = new wxDatagramSocket(local, wxSOCKET_NOWAIT | wxSOCKET_REUSEADDR);
    // IsOk first: asking a socket that has none underneath for its error
    // crashes inside the toolkit.
    if (!m_socket->IsOk() || m_socket->Error()) {
        delete m_socket;
        m_socket = NULL;
        return false;
    }
    return true;
}

void dxArtnetSocket::EnableBroadcast() {
    int on = 1;
    if (!m_socket->SetOption(SOL_SOCKET, SO_BROADCAST, &on, sizeof(on))) {
        ShowMessage("ip broadcast failed");
    }
}

void dxArtnetSocket::SendArtDmx(unsigned char universe, const unsigned char* data, wxString address,
                                int length, unsigned char physical) {
    ArtDmxPacket packet;
    if (!BuildArtDmxPacket(universe, data, length, physical, &packet)) return;
    if (m_socket == NULL || address.empty()) return;

    // The text is resolved anew for every packet, so a changed destination
    // takes effect at once. One that does not resolve sends nothing.
    wxIPV4address destination;
    if (!destination.Hostname(address)) return;
    destination.Service(ArtDmxPacket::kPort);
    m_socket->SendTo(destination, packet.bytes, packet.size);
}

void dxArtnetSocket::OnSocketEvent(wxSocketEvent& event) {
    // Art-Net input is not used; incoming datagrams are left unread.
    (void)event.GetSocketEvent();
}

void dxArtnetSocket::OnTimer(wxTimerEvent&) {}

void dxArtnetSocket::SetMessageFunction(MessageFunction fn) {
    g_messageFunction = fn ? fn : ShowMessageBox;
}

void dxArtnetSocket::ShowMessage(const wxString& text) {
    g_messageFunction(text);
}
