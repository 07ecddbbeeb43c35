#pragma once

#include <wx/arrstr.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "app/BridgeCycle.h"
#include "app/DmxPort.h"
#include "artnet/ArtnetEvent.h"

class dxArtnetSocket;

// The program's one window: picks the Art-Net destination and universe,
// shows whether the interface is connected, and runs the bridge on its 25 ms
// poll timer while its modal loop runs.
class dxVeldrinDlg : public wxDialog {
  public:
    dxVeldrinDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size);
    virtual ~dxVeldrinDlg();

    void OnPollTimer(wxTimerEvent& event);
    void OnUpdateStatus(wxUpdateUIEvent& event);
    void OnArtnetEvent(dxArtnetEvent& event);
    void OnAddressChanged(wxCommandEvent& event);
    void OnUniverseChanged(wxCommandEvent& event);

    // Read-only views for tests.
    const wxString& SendAddress() const { return m_sendAddress; }
    UniverseCode Universe() const { return m_dmxIn.universe; }
    bool IsConnected() const { return m_link.m_connected != 0; }
    const wxArrayString& AddressChoices() const { return m_addressChoices; }

  private:
    void LoadSettings();
    void SaveSettings();
    void BuildLayout();
    void BuildAddressChoices();

    wxTimer m_pollTimer;
    dxArtnetSocket* m_artnet;
    wxArrayString m_addressChoices;
    wxComboBox* m_addressBox;
    wxTextCtrl* m_universeText;
    wxString m_sendAddress;
    dxBridgeLink m_link;
    DmxPort m_dmxIn;
    DmxPort m_dmxOut;

    DECLARE_EVENT_TABLE()
};
