#include "app/VeldrinDlg.h"

#include <cstring>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/icon.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/Ids.h"
#include "app/VeldrinIcon.xpm"
#include "artnet/ArtnetSocket.h"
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
      m_artnet(NULL),
      m_addressBox(NULL),
      m_universeText(NULL) {
    // The settings store takes its vendor part from the application.
    wxTheApp->SetVendorName("Norvane lighting");
    SetIcon(wxIcon(veldrin_icon_xpm));
    m_pollTimer.Start(kPollIntervalMs, wxTIMER_CONTINUOUS);

    m_sendAddress = "127.0.0.1";
    std::memset(&m_dmxIn, 0, sizeof(m_dmxIn));
    std::memset(&m_dmxOut, 0, sizeof(m_dmxOut));
    m_dmxIn.universe = 0x2FF;
    m_dmxOut.universe = 0x200;

    LoadSettings();
    BuildLayout();

    m_link.m_connected = 0;
    m_link.m_reconnectDelay = 0;
    // Last: a set-up failure shows a message box, whose loop already delivers
    // poll ticks; the bridge sends nothing while m_artnet is still null.
    m_artnet = new dxArtnetSocket(this, ID_ARTNET, true);
}

dxVeldrinDlg::~dxVeldrinDlg() {
    SaveSettings();
    delete m_artnet;
    m_artnet = NULL;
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
    const wxString universeText = FormatUniverse(m_dmxIn.universe);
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
    SetSize(wxSize(200, 200));
}

void dxVeldrinDlg::BuildAddressChoices() {
    uint32_t addresses[kMaxLocalAddresses];
    const int count = GetLocalIPv4Addresses(addresses, kMaxLocalAddresses);
    AppendAddressChoices(&m_addressChoices, addresses, count);
}

void dxVeldrinDlg::LoadSettings() {
    LoadStoredSettings(&m_sendAddress, &m_dmxIn.universe);
}

void dxVeldrinDlg::SaveSettings() {
    SaveStoredSettings(m_sendAddress, m_dmxIn.universe);
}

void dxVeldrinDlg::OnPollTimer(wxTimerEvent&) {
    RunBridgeCycle(m_link, m_dmxIn, m_dmxOut, m_sendAddress, m_artnet);
}

void dxVeldrinDlg::OnUpdateStatus(wxUpdateUIEvent& event) {
    event.SetText(m_link.m_connected ? "Connected" : "NOT Connected");
}

void dxVeldrinDlg::OnArtnetEvent(dxArtnetEvent&) {}

void dxVeldrinDlg::OnAddressChanged(wxCommandEvent&) {
    m_sendAddress = m_addressBox->GetValue();
}

void dxVeldrinDlg::OnUniverseChanged(wxCommandEvent&) {
    // The field may not exist yet when the toolkit reports its creation.
    if (m_universeText == NULL) return;
    const int code = ParseUniverse(m_universeText->GetValue());
    if (code != 0) m_dmxIn.universe = static_cast<UniverseCode>(code);
}
