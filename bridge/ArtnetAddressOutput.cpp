/*
 * Swaps the socket and its sink together, and passes on only new texts.
 */
#include "bridge/ArtnetAddressOutput.h"

void dxArtnetAddressOutput::TakeSocket(std::unique_ptr<dxArtnetSocket> socket) {
    // The sink refers to the old socket.
    m_sink.reset();
    m_socket = std::move(socket);
    if (m_socket != nullptr) m_sink.reset(new dxArtnetSink(*m_socket, m_destination));
}

void dxArtnetAddressOutput::SetAddress(const std::string& text) {
    if (m_destination.Get().text != text) m_destination.SetText(text);
}
