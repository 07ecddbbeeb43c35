/*
 * Hands every caller the same factory of system sockets, built on the first call to System().
 */
#include "net/UdpSocketFactory.h"

namespace {

class SystemFactory : public dxUdpSocketFactory {
  public:
    std::unique_ptr<dxUdpSocket> Open(const dxUdpOptions& options) override {
        return std::unique_ptr<dxUdpSocket>(new dxSystemUdpSocket(options));
    }
};

}  // namespace

dxUdpSocketFactory& dxUdpSocketFactory::System() {
    static SystemFactory factory;
    return factory;
}
