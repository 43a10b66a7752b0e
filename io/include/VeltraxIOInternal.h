/* Not part of the library's interface and not installed: what VeltraxCTL
   and QMXControl, built with this library, ask of it beyond VeltraxIO.h. */
#ifndef VELTRAX_IO_INTERNAL_H
#define VELTRAX_IO_INTERNAL_H

#include "VeltraxIO.h"

#ifdef __cplusplus
extern "C" {
#endif

/* VX_IO_Send, which also says what became of the bytes: `*written` is how
   many the line took (a serial port's kernel queue, a USB adapter), and
   `*discarded` how many of what the line then held it dropped as this send
   gave the line up (the tail of what was written, which may reach into
   earlier sends; 0 where the line reports no queue, whose bytes are left to
   go out). Both may be null. Results as VX_IO_Send. */
VX_IO_API VX_IO_Result vxio_SendCounted(VX_IO_Handle handle, const void* data, size_t length, size_t* written,
                                        size_t* discarded);

/* Called on the receive thread right before each read from the line, with
   the open's user context: bytes the next receive callback gives were read
   after everything the caller did before this call. */
typedef void (*vxio_ReadStartCallback)(void* userContext);

/* VX_IO_Open whose TCP connect can be cut short: it waits at most
   `connectLimitMs` in all (and no longer than the option "connect-timeout"
   lets it), and ends as soon as the descriptor `abortFd` turns readable (an
   eventfd the caller sets from another thread to give the open up; -1:
   none). Either ends the open with VX_IO_DEVICE_NOT_FOUND, as a connect
   that no address took; nothing is left open. Name resolution is not cut
   short. Other interface types open as with VX_IO_Open. `readStart` may
   be null. */
VX_IO_API VX_IO_Result vxio_OpenBounded(VX_IO_Handle* handle, const char* locator, const char* options,
                                        void* userContext, VX_IO_ReceiveCallback receive,
                                        VX_IO_ErrorCallback error, uint32_t connectLimitMs, int abortFd,
                                        vxio_ReadStartCallback readStart);

/* How many of the bytes sent to the device the line still holds, not yet
   let go: on a network device the connection's unsent and unacknowledged
   bytes; on a serial port the output queue it reports, or, on one that
   reports none (a pseudo-terminal), the bytes its configured rate cannot
   have carried yet (a line stopped by XOFF or CTS is not seen that way);
   on USB the adapter's transmit queue as its driver counts it. 0; 6 for an
   unknown handle; 11 (`*held` 0) where the device cannot tell (closing or
   closed, its driver's count unreadable) or for a null `held`. */
VX_IO_API VX_IO_Result vxio_LineHeld(VX_IO_Handle handle, size_t* held);

#ifdef __cplusplus
}
#endif

#endif
