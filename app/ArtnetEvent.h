#pragma once

#include <wx/event.h>

// Event type reserved for the Art-Net endpoint. Nothing sends it yet; the
// dialog's event table lists it so that the endpoint can report to its owner.
extern const wxEventType dxEVT_ARTNET;

class dxArtnetEvent : public wxEvent {
  public:
    explicit dxArtnetEvent(int id = 0);
    virtual ~dxArtnetEvent();
    virtual wxEvent* Clone() const;

    int m_value1;
    int m_value2;
};

typedef void (wxEvtHandler::*dxArtnetEventFunction)(dxArtnetEvent&);

#define dxArtnetEventHandler(func) wxEVENT_HANDLER_CAST(dxArtnetEventFunction, func)
#define EVT_ARTNET(id, fn) wx__DECLARE_EVT1(dxEVT_ARTNET, id, dxArtnetEventHandler(fn))
