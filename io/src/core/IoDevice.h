#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "VeltraxIO.h"
#include "VeltraxIOInternal.h"
#include "core/SendCount.h"

namespace vxio {

// One open (or opening) device behind a handle; always owned through
// shared ownership. The receive thread keeps an owner until it ends, so the
// object outlives its handle while the thread runs.
class IoDevice {
public:
    IoDevice(const char* locator, const char* options, void* userContext,
             VX_IO_ReceiveCallback receive, VX_IO_ErrorCallback error);
    virtual ~IoDevice();

    IoDevice(const IoDevice&) = delete;
    IoDevice& operator=(const IoDevice&) = delete;

    // Opens the transport and starts its receive thread, which holds `self`.
    virtual VX_IO_Result Open(std::shared_ptr<IoDevice> self) = 0;
    // The receive thread is asked to stop; with wait it is joined too.
    // Without, the thread ends on its own and the last owner collects it.
    virtual void Close(bool wait) = 0;
    virtual VX_IO_Result Send(const void* data, size_t length) = 0;
    // Send, and what became of the bytes (`*count`): how many the line
    // took, and how many of what it then held it discarded as the send gave
    // it up. A transport that cannot tell counts a whole send on success,
    // none on a failure.
    virtual VX_IO_Result SendCounted(const void* data, size_t length, SendCount* count);
    virtual VX_IO_Result GetProperty(const char* key, char* buffer, size_t* length) = 0;
    // The bytes handed to the line that it has not yet let go: a TCP
    // connection's unsent and unacknowledged bytes, a serial port's output
    // queue (or its count at the line's rate), what a USB adapter has still
    // to transmit. Empty where the transport cannot tell.
    virtual std::optional<size_t> LineHeld();

    int interfaceType() const { return interfaceType_; }
    const std::string& locator() const { return locator_; }
    const std::string& options() const { return options_; }

    // True on a thread that is inside this device's receive or error
    // callback: a close from there must not wait for the receive thread.
    bool inOwnCallback() const;

    // Set before the open; called by the receive thread as it reads.
    void setReadStart(vxio_ReadStartCallback readStart) { readStart_ = readStart; }

protected:
    // Right before each read from the line, after any wait for bytes.
    void readStarting() const {
        if (readStart_ != nullptr) readStart_(userContext_);
    }
    void deliver(const void* data, size_t length) const;
    void reportError(int code) const;

private:
    int interfaceType_;
    std::string locator_;
    std::string options_;
    void* userContext_;
    VX_IO_ReceiveCallback receive_;
    VX_IO_ErrorCallback error_;
    vxio_ReadStartCallback readStart_ = nullptr;
};

}  // namespace vxio
