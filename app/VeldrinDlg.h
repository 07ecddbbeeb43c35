#pragma once

#include <memory>

#include <wx/arrstr.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "bridge/BridgeEngine.h"
#include "bridge/UsbDmxSource.h"

// The program's one window, a view over the bridge engine: picks the
// Art-Net destination and universe and hands each change to the engine at
// once, and shows whether the interface is connected. The engine ticks on a
// thread of its own, so nothing that holds up this window stops the DMX; it
// tells the window when its state changes.
class dxVeldrinDlg : public wxDialog {
  public:
    dxVeldrinDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size);
    // Stops the engine (which closes the interface), then saves.
    ~dxVeldrinDlg() override;

    void OnEngineState(wxThreadEvent& event);
    void OnAddressChanged(wxCommandEvent& event);
    void OnUniverseChanged(wxCommandEvent& event);

    // Read-only views for tests.
    const wxString& SendAddress() const { return m_sendAddress; }
    // The universe as the field gives it (the engine takes it at its next tick).
    UniverseCode Universe() const { return m_universe; }
    dxBridgeEngine::State EngineState() const { return m_engine.GetState(); }
    const wxArrayString& AddressChoices() const { return m_addressChoices; }

    // The last entry of the address list: sACN to the multicast group of
    // the universe in the field.
    static constexpr const char* kSacnChoice = "sACN";

    // The address-list entry that sends to the Art-Net nodes that want the
    // universe; the entry's text may carry how many there are.
    static bool IsNodesChoice(const wxString& text);

  private:
    void LoadSettings();
    void SetSendAddress(const wxString& address);
    void HandOutputToEngine();
    dxSacnSink::Identity SacnIdentity();
    void ShowStatus(const dxBridgeEngine::State& state);
    void ShowNodeCount(const dxBridgeEngine::State& state);
    void SaveSettings();
    void BuildLayout();
    void BuildAddressChoices();

    dxUsbDmxSource m_source;
    UniverseCode m_universe = 0x2FF;
    dxBridgeEngine m_engine{m_source, m_universe};
    wxString m_shownNodesText;  // what the nodes entry shows
    wxArrayString m_addressChoices;
    wxComboBox* m_addressBox;
    wxTextCtrl* m_universeText;
    wxString m_sendAddress;

    DECLARE_EVENT_TABLE()
};
