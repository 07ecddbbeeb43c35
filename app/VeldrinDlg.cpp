#include "app/VeldrinDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/icon.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/Ids.h"
#include "app/VeldrinIcon.xpm"
#include "sacn/Cid.h"
#include "settings/LocalAddresses.h"
#include "settings/SettingsStore.h"
#include "settings/UniverseText.h"

namespace {

const int kPollIntervalMs = 25;
const unsigned kMaxLocalAddresses = 10;

}  // namespace

BEGIN_EVENT_TABLE(dxVeldrinDlg, wxDialog)
EVT_TIMER(ID_POLL_TIMER, dxVeldrinDlg::OnPollTimer)
EVT_UPDATE_UI(ID_STATUS, dxVeldrinDlg::OnUpdateStatus)
EVT_ARTNET(ID_ARTNET, dxVeldrinDlg::OnArtnetEvent)
EVT_COMBOBOX(ID_ADDRESS, dxVeldrinDlg::OnAddressChanged)
EVT_TEXT_ENTER(ID_ADDRESS, dxVeldrinDlg::OnAddressChanged)
EVT_TEXT(ID_UNIVERSE, dxVeldrinDlg::OnUniverseChanged)
EVT_TEXT_ENTER(ID_UNIVERSE, dxVeldrinDlg::OnUniverseChanged)
END_EVENT_TABLE()

dxVeldrinDlg::dxVeldrinDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size)
    : wxDialog(parent, id, title, pos, size, wxCAPTION, "dialog"),
      m_pollTimer(this, ID_POLL_TIMER),
      m_addressBox(NULL),
      m_universeText(NULL) {
    // The settings store takes its vendor part from the application.
    wxTheApp->SetVendorName(kSettingsVendor);
    SetIcon(wxIcon(veldrin_icon_xpm));
    m_pollTimer.Start(kPollIntervalMs, wxTIMER_CONTINUOUS);

    m_sendAddress = "127.0.0.1";
    LoadSettings();
    BuildLayout();

    // Last: a set-up failure shows a message box, whose loop already delivers
    // poll ticks; the bridge sends nothing while it has no sink.
    m_artnet.reset(new dxArtnetSocket(true));
    m_sink.reset(new dxArtnetSink(*m_artnet, m_destination));
    ChooseSink();
}

dxVeldrinDlg::~dxVeldrinDlg() {
    SaveSettings();
    m_bridge.SetSink(nullptr);
    EndSacn();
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
    const wxString universeText = FormatUniverse(m_bridge.Universe());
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
    uint32_t addresses[kMaxLocalAddresses];
    const int count = GetLocalIPv4Addresses(addresses, kMaxLocalAddresses);
    AppendAddressChoices(&m_addressChoices, addresses, count);
    m_addressChoices.Add(dxNodesOutput::kChoice);
    m_addressChoices.Add(kSacnChoice);
}

void dxVeldrinDlg::LoadSettings() {
    UniverseCode universe = m_bridge.Universe();
    wxString address = m_sendAddress;
    LoadStoredSettings(&address, &universe);
    m_bridge.SetUniverse(universe);
    SetSendAddress(address);
}

void dxVeldrinDlg::SaveSettings() {
    SaveStoredSettings(m_sendAddress, m_bridge.Universe());
}

// The text is kept as typed; the address it stands for is worked out once
// here (a host name on a worker thread), not for every packet.
void dxVeldrinDlg::SetSendAddress(const wxString& address) {
    if (address == kSacnChoice) {
        m_sendAddress = kSacnChoice;
        m_destination.SetText("");
        return;
    }
    if (IsNodesChoice(address)) {
        m_sendAddress = dxNodesOutput::kChoice;
        m_destination.SetText("");
        return;
    }
    m_sendAddress = address;
    m_destination.SetText(std::string(address.utf8_str()));
}

bool dxVeldrinDlg::IsNodesChoice(const wxString& text) {
    const wxString choice = dxNodesOutput::kChoice;
    return text == choice || text.StartsWith(choice + " (");
}

void dxVeldrinDlg::ChooseSink() {
    if (m_sink == nullptr) return;  // still being built
    if (m_sendAddress == kSacnChoice) {
        m_nodes.reset();
        UseSacn();
        return;
    }
    EndSacn();  // receivers let go of the universe at once
    if (!IsNodesChoice(m_sendAddress)) {
        m_bridge.SetSink(m_sink.get());
        m_nodes.reset();  // leaves port 6454 alone again
        return;
    }
    if (m_nodes == nullptr) {
        // A port that another program holds is tried again every few
        // seconds; the entry says so until then, and nothing is sent.
        m_nodes.reset(new dxNodesOutput());
        m_shownNodesText.clear();
    }
    m_nodes->SetPortAddress(static_cast<uint8_t>(m_bridge.Universe() & 0xFF));
    m_bridge.SetSink(m_nodes->Sink());
    ShowNodeCount();
}

// The entry's text carries the number of nodes found, as it changes.
void dxVeldrinDlg::ShowNodeCount() {
    if (m_addressBox == NULL || !IsNodesChoice(m_addressBox->GetValue())) return;
    // "nodes (0)" says that nothing is being sent.
    const wxString text = m_nodes->IsOpen()
                              ? wxString::Format("nodes (%zu)", m_nodes->Nodes().size())
                              : wxString("nodes (port 6454 in use)");
    if (text == m_shownNodesText) return;
    m_shownNodesText = text;
    m_addressBox->ChangeValue(text);
}

// sACN with the defaults: the universe's multicast group, the system's
// interface, loopback on so a receiver here hears it; the source's CID made
// once and kept with the settings.
void dxVeldrinDlg::UseSacn() {
    if (m_sacnSink == nullptr) {
        m_sacnSocket.reset(new dxSacnSocket(dxSacnSocket::Options()));
        dxSacnSink::Identity identity;
        char host[256] = {};
        identity.sourceName = gethostname(host, sizeof(host) - 1) == 0
                                  ? std::string("Veldrin Interface on ") + host
                                  : std::string("Veldrin Interface");
        const std::string cid = StoredOrNewValue(
            "SacnCid",
            [](const std::string& text) {
                dxCid c;
                return ParseCidText(text, &c);
            },
            [] { return CidText(NewCid()); });
        ParseCidText(cid, &identity.cid);
        m_sacnSink.reset(new dxSacnSink(*m_sacnSocket, identity));
    }
    m_bridge.SetSink(m_sacnSink.get());
}

void dxVeldrinDlg::EndSacn() {
    if (m_sacnSink == nullptr) return;
    m_sacnSink->Terminate();
    m_sacnSink.reset();
    m_sacnSocket.reset();
}

void dxVeldrinDlg::OnPollTimer(wxTimerEvent&) {
    if (m_sacnSink != nullptr) {
        m_sacnSink->Tick(dxSacnSink::Clock::now(), m_bridge.IsConnected());
    }
    if (m_nodes != nullptr) {
        m_nodes->Service(m_bridge.IsConnected());
        ShowNodeCount();
    }
    m_bridge.Tick();
}

void dxVeldrinDlg::OnUpdateStatus(wxUpdateUIEvent& event) {
    const wxString text = m_bridge.IsConnected() ? "Connected" : "NOT Connected";
    event.SetText(text);
    // A new text has a new width: lay the dialog out again so that the line
    // stays centred.
    wxWindow* status = FindWindow(ID_STATUS);
    if (status != nullptr && status->GetLabel() != text) {
        status->SetLabel(text);
        Layout();
    }
}

void dxVeldrinDlg::OnArtnetEvent(dxArtnetEvent&) {}

void dxVeldrinDlg::OnAddressChanged(wxCommandEvent&) {
    SetSendAddress(m_addressBox->GetValue());
    ChooseSink();
}

void dxVeldrinDlg::OnUniverseChanged(wxCommandEvent&) {
    // The field may not exist yet when the toolkit reports its creation.
    if (m_universeText == NULL) return;
    const int code = ParseUniverse(m_universeText->GetValue());
    if (code != 0) m_bridge.SetUniverse(static_cast<UniverseCode>(code));
    if (m_nodes != nullptr)
        m_nodes->SetPortAddress(static_cast<uint8_t>(m_bridge.Universe() & 0xFF));
}
