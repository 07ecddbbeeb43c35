/*
 * Defines the Art-Net event's type number and the copying that wxWidgets needs to queue it.
 */
#include "app/ArtnetEvent.h"

const wxEventType dxEVT_ARTNET = wxNewEventType();

dxArtnetEvent::dxArtnetEvent(int id) : wxEvent(id, dxEVT_ARTNET), m_value1(0), m_value2(0) {}

dxArtnetEvent::~dxArtnetEvent() {}

wxEvent* dxArtnetEvent::Clone() const {
    return new dxArtnetEvent(*this);
}
