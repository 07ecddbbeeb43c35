#pragma once

#include <memory>

#include <wx/arrstr.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "app/ArtnetEvent.h"
#include "artnet/ArtnetSocket.h"
#include "artnet/Destination.h"
#include "bridge/ArtnetSink.h"
#include "bridge/BridgeCycle.h"
#include "bridge/NodesOutput.h"
#include "bridge/SacnSink.h"
#include "bridge/UsbDmxSource.h"
#include "sacn/SacnSocket.h"

// The program's one window, a view over the bridge core: picks the Art-Net
// destination and universe, shows whether the interface is connected, and
// ticks the bridge on its 25 ms poll timer while its modal loop runs.
class dxVeldrinDlg : public wxDialog {
  public:
    dxVeldrinDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size);
    ~dxVeldrinDlg() override;

    void OnPollTimer(wxTimerEvent& event);
    void OnUpdateStatus(wxUpdateUIEvent& event);
    void OnArtnetEvent(dxArtnetEvent& event);
    void OnAddressChanged(wxCommandEvent& event);
    void OnUniverseChanged(wxCommandEvent& event);

    // Read-only views for tests.
    const wxString& SendAddress() const { return m_sendAddress; }
    UniverseCode Universe() const { return m_bridge.Universe(); }
    bool IsConnected() const { return m_bridge.IsConnected(); }
    const dxDestination& Destination() const { return m_destination; }
    const wxArrayString& AddressChoices() const { return m_addressChoices; }
    // The nodes choice's output while it is chosen, else null.
    const dxNodesOutput* Nodes() const { return m_nodes.get(); }
    const dxSacnSink* Sacn() const { return m_sacnSink.get(); }

    // The last entry of the address list: sACN to the multicast group of
    // the universe in the field.
    static constexpr const char* kSacnChoice = "sACN";

    // The address-list entry that sends to the Art-Net nodes that want the
    // universe; the entry's text may carry how many there are.
    static bool IsNodesChoice(const wxString& text);

  private:
    void LoadSettings();
    void SetSendAddress(const wxString& address);
    void ChooseSink();
    void UseSacn();
    void EndSacn();
    void ShowNodeCount();
    void SaveSettings();
    void BuildLayout();
    void BuildAddressChoices();

    wxTimer m_pollTimer;
    dxUsbDmxSource m_source;
    dxBridgeCycle m_bridge{m_source, nullptr};
    dxDestination m_destination;
    std::unique_ptr<dxArtnetSocket> m_artnet;
    std::unique_ptr<dxArtnetSink> m_sink;
    // The "nodes" choice's output, made only while it is chosen.
    std::unique_ptr<dxNodesOutput> m_nodes;
    std::unique_ptr<dxSacnSocket> m_sacnSocket;
    std::unique_ptr<dxSacnSink> m_sacnSink;
    wxString m_shownNodesText;  // what the nodes entry shows
    wxArrayString m_addressChoices;
    wxComboBox* m_addressBox;
    wxTextCtrl* m_universeText;
    wxString m_sendAddress;

    DECLARE_EVENT_TABLE()
};
