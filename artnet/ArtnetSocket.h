#pragma once

#include <wx/event.h>
#include <wx/socket.h>
#include <wx/string.h>
#include <wx/timer.h>

// The program's Art-Net output: one UDP socket that sends ArtDmx packets to
// port 6454 of a destination given as text. Nothing is ever received.
class dxArtnetSocket : public wxEvtHandler {
  public:
    // With `anyLocalPort` the system picks the local port; otherwise the socket
    // binds local port 6454.
    dxArtnetSocket(wxEvtHandler* owner, int id, bool anyLocalPort);
    virtual ~dxArtnetSocket();

    // Sends one ArtDmx packet of `length` slots (0 to 512) to port 6454 of
    // `address`. Failures are silent: a bad length, an empty or unresolvable
    // address, or an endpoint without a socket send nothing.
    void SendArtDmx(unsigned char universe, const unsigned char* data, wxString address, int length,
                    unsigned char physical);

    // The socket, or null when set-up failed. Exposed so tests can inspect it.
    const wxDatagramSocket* GetSocket() const { return m_socket; }

    void OnSocketEvent(wxSocketEvent& event);
    void OnTimer(wxTimerEvent& event);

    // The two set-up failures are reported in a message box. Tests replace the
    // box, which would block a headless run, with a recorder.
    typedef void (*MessageFunction)(const wxString& text);
    static void SetMessageFunction(MessageFunction fn);

  private:
    bool CreateSocket(bool anyLocalPort);
    void EnableBroadcast();
    static void ShowMessage(const wxString& text);

    wxEvtHandler* m_owner;
    int m_id;
    wxTimer m_timer;
    wxDatagramSocket* m_socket;

    DECLARE_EVENT_TABLE()
};
