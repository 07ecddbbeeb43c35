#include "app/VeldrinDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/icon.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/Ids.h"
#include "app/VeldrinIcon.xpm"
#include "bridge/NodesOutput.h"
#include "bridge/SourceName.h"
#include "sacn/Cid.h"
#include "settings/LocalAddresses.h"
#include "settings/SettingsStore.h"
#include "settings/UniverseText.h"

namespace {

const unsigned kMaxLocalAddresses = 10;

}  // namespace

BEGIN_EVENT_TABLE(dxVeldrinDlg, wxDialog)
EVT_THREAD(ID_ENGINE, dxVeldrinDlg::OnEngineState)
EVT_COMBOBOX(ID_ADDRESS, dxVeldrinDlg::OnAddressChanged)
EVT_TEXT_ENTER(ID_ADDRESS, dxVeldrinDlg::OnAddressChanged)
EVT_TEXT(ID_UNIVERSE, dxVeldrinDlg::OnUniverseChanged)
EVT_TEXT_ENTER(ID_UNIVERSE, dxVeldrinDlg::OnUniverseChanged)
END_EVENT_TABLE()

dxVeldrinDlg::dxVeldrinDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size)
    : wxDialog(parent, id, title, pos, size, wxCAPTION, "dialog"),
      m_addressBox(NULL),
      m_universeText(NULL) {
    // The settings store takes its vendor part from the application.
    wxTheApp->SetVendorName(kSettingsVendor);
    SetIcon(wxIcon(veldrin_icon_xpm));

    m_sendAddress = "127.0.0.1";
    LoadSettings();
    BuildLayout();
    HandOutputToEngine();
    // The engine tells of a change from its own thread: the window reads
    // the state on its own, when the event arrives.
    m_engine.Start([this] { wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, ID_ENGINE)); });
}

dxVeldrinDlg::~dxVeldrinDlg() {
    m_engine.Stop();
    SaveSettings();
}

void dxVeldrinDlg::BuildLayout() {
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);

    wxStaticText* status =
        new wxStaticText(this, ID_STATUS, "-", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    top->Add(status, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    wxStaticBoxSizer* output = new wxStaticBoxSizer(wxVERTICAL, this, "Artnet Output");
    output->Add(new wxStaticText(this, wxID_ANY, "IP address", wxDefaultPosition, wxDefaultSize, 0,
                                 "staticText"),
                0, wxALL, 5);

    BuildAddressChoices();
    m_addressBox =
        new wxComboBox(this, ID_ADDRESS, m_sendAddress, wxDefaultPosition, wxSize(100, -1),
                       m_addressChoices, wxTE_PROCESS_ENTER, wxDefaultValidator, "comboBox");
    output->Add(m_addressBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    output->Add(new wxStaticText(this, wxID_ANY, "127.0.0.1 is local (this computer only)",
                                 wxDefaultPosition, wxDefaultSize, 0, "staticText"),
                0, wxLEFT | wxRIGHT, 5);

    wxBoxSizer* universeRow = new wxBoxSizer(wxHORIZONTAL);
    universeRow->Add(new wxStaticText(this, wxID_ANY, "Universe", wxDefaultPosition, wxDefaultSize,
                                      0, "staticText"),
                     0, wxLEFT | wxTOP, 7);
    const wxString universeText = FormatUniverse(m_universe);
    m_universeText = new wxTextCtrl(this, ID_UNIVERSE, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, "text");
    // SetValue raises a text event as setting the label does on Windows; the
    // handler parses the same text back and changes nothing.
    m_universeText->SetValue(universeText);
    m_universeText->SetSize(50, -1);
    universeRow->Add(m_universeText, 0, wxLEFT | wxTOP, 5);
    output->Add(universeRow, 0, wxEXPAND, 5);
    top->Add(output, 1, wxEXPAND, 5);

    top->Add(new wxButton(this, wxID_OK, "Close", wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button"),
             0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    SetSizer(top);
    // 200 x 200 at the least, and larger where the toolkit's fonts need the
    // room, so that no text is cut off.
    wxSize size(200, 200);
    size.IncTo(GetBestSize());
    SetSize(size);
}

void dxVeldrinDlg::BuildAddressChoices() {
    uint32_t addresses[kMaxLocalAddresses], netmasks[kMaxLocalAddresses];
    const int count = GetLocalIPv4Addresses(addresses, kMaxLocalAddresses, netmasks);
    AppendAddressChoices(&m_addressChoices, addresses, count, netmasks);
    m_addressChoices.Add(dxNodesOutput::kChoice);
    m_addressChoices.Add(kSacnChoice);
}

void dxVeldrinDlg::LoadSettings() {
    wxString address = m_sendAddress;
    LoadStoredSettings(&address, &m_universe);
    m_engine.SetUniverse(m_universe);
    SetSendAddress(address);
}

void dxVeldrinDlg::SaveSettings() {
    SaveStoredSettings(m_sendAddress, m_universe);
}

// The text is kept as typed (the nodes entry as "nodes", whatever count it
// shows).
void dxVeldrinDlg::SetSendAddress(const wxString& address) {
    m_sendAddress = IsNodesChoice(address) ? wxString(dxNodesOutput::kChoice) : address;
}

bool dxVeldrinDlg::IsNodesChoice(const wxString& text) {
    const wxString choice = dxNodesOutput::kChoice;
    return text == choice || text.StartsWith(choice + " (");
}

// The engine works out the address a text stands for once (a host name on a
// worker thread), not for every packet.
void dxVeldrinDlg::HandOutputToEngine() {
    if (m_sendAddress == kSacnChoice) {
        m_engine.UseSacn(SacnIdentity());
    } else if (IsNodesChoice(m_sendAddress)) {
        m_shownNodesText.clear();
        m_engine.UseNodes();
    } else {
        m_engine.UseAddress(std::string(m_sendAddress.utf8_str()));
    }
}

// sACN's source: the host's name, and a CID made once and kept with the
// settings (read and written here, on the window's thread).
dxSacnSink::Identity dxVeldrinDlg::SacnIdentity() {
    dxSacnSink::Identity identity;
    identity.sourceName = BridgeSourceName();
    const std::string cid = StoredOrNewValue(
        "SacnCid",
        [](const std::string& text) {
            dxCid c;
            return ParseCidText(text, &c);
        },
        [] { return CidText(NewCid()); });
    ParseCidText(cid, &identity.cid);
    return identity;
}

void dxVeldrinDlg::OnEngineState(wxThreadEvent&) {
    const dxBridgeEngine::State state = m_engine.GetState();
    ShowStatus(state);
    ShowNodeCount(state);
}

void dxVeldrinDlg::ShowStatus(const dxBridgeEngine::State& state) {
    const wxString text = state.connected ? "Connected" : "NOT Connected";
    // A new text has a new width: lay the dialog out again so that the line
    // stays centred.
    wxWindow* status = FindWindow(ID_STATUS);
    if (status != nullptr && status->GetLabel() != text) {
        status->SetLabel(text);
        Layout();
    }
}

// The nodes entry's text carries the number of nodes found, as it changes.
void dxVeldrinDlg::ShowNodeCount(const dxBridgeEngine::State& state) {
    if (state.output != dxBridgeEngine::Output::Nodes || m_addressBox == NULL ||
        !IsNodesChoice(m_addressBox->GetValue()))
        return;
    // "nodes (0)" says that nothing is being sent.
    const wxString text = state.nodesPortOpen ? wxString::Format("nodes (%zu)", state.nodeCount)
                                              : wxString("nodes (port 6454 in use)");
    if (text == m_shownNodesText) return;
    m_shownNodesText = text;
    m_addressBox->ChangeValue(text);
}

void dxVeldrinDlg::OnAddressChanged(wxCommandEvent&) {
    SetSendAddress(m_addressBox->GetValue());
    HandOutputToEngine();
    // Picking the nodes entry again changes no state: show its count now.
    ShowNodeCount(m_engine.GetState());
}

void dxVeldrinDlg::OnUniverseChanged(wxCommandEvent&) {
    // The field may not exist yet when the toolkit reports its creation.
    if (m_universeText == NULL) return;
    const int code = ParseUniverse(m_universeText->GetValue());
    if (code == 0) return;
    m_universe = static_cast<UniverseCode>(code);
    m_engine.SetUniverse(m_universe);
}
