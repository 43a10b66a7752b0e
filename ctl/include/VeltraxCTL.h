/*
 * VeltraxCTL: the library for second-generation controllers. A program
 * reaches a controller's properties by a 32-bit key and an 8-bit index of
 * the device, module or channel; the library frames each request, matches
 * the controller's replies to it and reports the outcome as a VX_CTL_Result.
 *
 * Plain C interface. Every function that does not return a text returns a
 * VX_CTL_Result. Texts are 8-bit and NUL-terminated.
 */
#ifndef VELTRAX_CTL_H
#define VELTRAX_CTL_H

#include <stddef.h>
#include <stdint.h>

#if defined(VX_CTL_BUILD)
#define VX_CTL_API __attribute__((visibility("default")))
#else
#define VX_CTL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Outcome of a call or of a request: 0 is no error; codes below 0x8000 are
 * reported by the controller in its replies, codes from 0xF000 are the
 * library's own.
 */
typedef uint32_t VX_CTL_Result;

#define VX_CTL_OK ((VX_CTL_Result)0x0000)
/* No answer in time: a request, the version check, the handshake, a reset,
   or a wait for an event; or no request ID for a new request while every ID
   is held for a reply still to come (see VX_CTL_RequestID). */
#define VX_CTL_TIMEOUT ((VX_CTL_Result)0x0004)
/* An output buffer or command group holds 1024 frames already; as a
   stream's end, the controller got a frame it had no room for. */
#define VX_CTL_BUFFER_OVERFLOW ((VX_CTL_Result)0x000D)
/* A stream frame is not whole units of 9 bytes. */
#define VX_CTL_INVALID_FRAME_SIZE ((VX_CTL_Result)0x000E)
/* The device has a stream open already. */
#define VX_CTL_HANDLE_LIMIT_REACHED ((VX_CTL_Result)0x0018)
/* The stream was aborted. */
#define VX_CTL_ABORTED ((VX_CTL_Result)0x0019)
/* The stream handle names no open stream. */
#define VX_CTL_INVALID_STREAM_HANDLE ((VX_CTL_Result)0x0300)
/* A frame from the controller was damaged or malformed: its check sum did
   not match, it was too short for its kind, it named no valid request, or
   its values did not fit in it. */
#define VX_CTL_INVALID_PACKET ((VX_CTL_Result)0x0010)
/* The I/O library refused the options of an open; a null request ID
   pointer; a request ID that is unknown, collected already or cancelled; a
   text of 64 characters or more; a value a library property does not take. */
#define VX_CTL_INVALID_PARAMETER ((VX_CTL_Result)0x0013)
/* A command group to close holds nothing but its opening. */
#define VX_CTL_BUFFER_EMPTY ((VX_CTL_Result)0xF019)
/* All transmit handles, 1 to 31, are taken. */
#define VX_CTL_BUFFER_LIMIT_REACHED ((VX_CTL_Result)0xF016)
/* The value type of a call does not match the property. */
#define VX_CTL_INVALID_DATA_TYPE ((VX_CTL_Result)0x0016)
/* A library property was given an index other than 0. */
#define VX_CTL_INVALID_DEVICE_INDEX ((VX_CTL_Result)0x0020)
/* The property cannot be written (or read) this way. */
#define VX_CTL_PERMISSION_DENIED ((VX_CTL_Result)0x0023)
/* More than 59 32-bit or 29 64-bit values in one write. */
#define VX_CTL_INVALID_ARRAY_SIZE ((VX_CTL_Result)0x0027)
/* All device handles, 1 to 127, are taken. */
#define VX_CTL_DEVICE_LIMIT_REACHED ((VX_CTL_Result)0xF000)
/* The locator names no interface type, or the I/O library cannot read it. */
#define VX_CTL_INVALID_LOCATOR ((VX_CTL_Result)0xF001)
/* The device is open already, another device of this process has its
   serial or USB port open, the I/O library refused the open, or the
   handshake failed. */
#define VX_CTL_INITIALIZATION_FAILED ((VX_CTL_Result)0xF002)
/* The device is not connected, or a send failed. */
#define VX_CTL_COMMUNICATION_FAILED ((VX_CTL_Result)0xF004)
/* The answer is not the number of values the caller can take. */
#define VX_CTL_INVALID_QUERYBUFFER_SIZE ((VX_CTL_Result)0xF006)
/* No open device behind the handle. */
#define VX_CTL_INVALID_DEVICE_HANDLE ((VX_CTL_Result)0xF007)
/* The transmit handle names no output buffer or command group. */
#define VX_CTL_INVALID_TRANSMIT_HANDLE ((VX_CTL_Result)0xF008)
/* A reply to no pending request, among them the late reply to a request
   that has ended with VX_CTL_TIMEOUT (dropped, and reported by
   VX_CTL_WaitForEvent); or an event about an unknown group. */
#define VX_CTL_UNEXPECTED_PACKET ((VX_CTL_Result)0xF00F)
/* The wait was cancelled, or the device is closing. */
#define VX_CTL_CANCELED ((VX_CTL_Result)0xF010)
/* The controller speaks another protocol version. */
#define VX_CTL_INVALID_PROTOCOL_VERSION ((VX_CTL_Result)0xF017)
/* The reset the options asked for failed, or the interface has none. */
#define VX_CTL_DEVICE_RESET_FAILED ((VX_CTL_Result)0xF018)
/* Nothing answers to the locator. */
#define VX_CTL_DEVICE_NOT_FOUND ((VX_CTL_Result)0xF01A)
/* Another thread waits for events of the device already. */
#define VX_CTL_THREAD_LIMIT_REACHED ((VX_CTL_Result)0xF01B)
/* The USB driver the device search needs is missing. */
#define VX_CTL_DRIVER_FAILED ((VX_CTL_Result)0xF013)

/* A time-out that waits without limit. */
#define VX_CTL_INFINITE ((uint32_t)0xFFFFFFFFu)

/* An open device, 1 to 127. */
typedef uint32_t VX_CTL_DeviceHandle;

/*
 * A property key: component selector in bits 31 to 24, sub-component
 * selector in bits 23 to 16, property number in bits 15 to 0. Passed to the
 * controller unchanged.
 */
typedef uint32_t VX_CTL_PropertyKey;

/* Identifies an asynchronous property request, 1 to 239. */
typedef uint8_t VX_CTL_RequestID;

/*
 * Request IDs and late replies. Every request that awaits an answer, a
 * synchronous call's too, holds a request ID, and the controller's reply
 * names only that ID. A call waiting for a reply keeps its own deadline:
 * VX_CTL_TIMEOUT 2000 ms after its send (for a command group's request,
 * after the group's trigger, or after the loss of the line it went out on
 * if that comes first: the trigger, and the controller's report of it, may
 * be lost with the line), whatever else the device is doing. Its send is
 * when the I/O library took the request's bytes: on a serial line they
 * may wait in the port's queue behind earlier ones (an output buffer
 * flushed at a low rate), and a request behind more than 2000 ms of them
 * times out before it reaches the controller. The device's sends take
 * turns: a request whose bytes the I/O library has not begun to take
 * within 2000 ms of its call (behind another thread's send on a line that
 * takes nothing, or while a lost connection is made again) ends then with
 * VX_CTL_TIMEOUT and is never sent; its wait for an ID held for a late reply
 * counts, a wait because the application held every ID does not (the
 * 2000 ms then count from when it got one). A request whose send failed
 * part-way is sent once more on the connection made again (reconnection
 * on) only while its call still waits and only if its bytes begin to go
 * within 2000 ms of VX_CTL_EVENT_CONNECTION_REMADE, else it ends then with
 * VX_CTL_TIMEOUT; its reply's 2000 ms count from that send. An ID
 * names one request until its reply can no longer come: a request that
 * ended with VX_CTL_TIMEOUT, was cancelled after it was sent, or whose send
 * failed once its bytes had gone to the I/O library (they may have left
 * whole, as when a close ends a send), keeps its ID until
 *  - its own reply arrives: the reply is dropped, and for a timed-out
 *    request reported as VX_CTL_UNEXPECTED_PACKET by VX_CTL_WaitForEvent;
 *  - the TCP connection it went out on is closed;
 *  - the device is closed;
 *  - on every transport, reconnection on or off: a reply to a request sent
 *    after it on the same serial or USB line or the same TCP connection
 *    arrives, or the answer to a version request sent after it there (the
 *    library sends one when every ID is held, and a reconnection of a
 *    serial or USB line sends one first; see below for which request an
 *    answer is taken for), and at least Q = 30 s have passed
 *    since its send (since its group's trigger or cancel, or its line's
 *    loss or its device's close before them, for a command group's
 *    request).
 *    The controller answers the requests of a line or connection in the
 *    order they came, so its own reply would have come before; Q keeps a
 *    controller that answers one request later than others safe for up to
 *    30 s. What Q costs: an ID whose reply the controller lost stays taken
 *    until Q after its send, so after a burst of 239 lost replies every
 *    request ends with VX_CTL_TIMEOUT for up to about 29.5 s. An ID
 *    freed this way goes to the back of the free IDs.
 * No timer frees an ID. A freed ID is given out again only after every ID
 * that was free before it. On a serial or USB line this order goes on
 * across the port's opens in this process; another process's open starts
 * its own, so a reply repeated or sent late to the previous process can
 * complete its first requests.
 *
 * A reply completes only a request whose bytes went to the I/O library
 * before the reply's first byte was read from the line: one begun before
 * answers something else and is a reply to no pending request.
 *
 * A success thus carries its own request's answer, with these exceptions the
 * protocol cannot tell apart from a correct reply: a reply the controller
 * sends twice completes, with the repeated answer, a request that was given
 * its ID before the repeat arrived (which needs every ID free before it
 * given out first, as on a device with nearly all IDs taken), and that
 * request's own reply, when it comes, completes the ID's next request in
 * the same way if it was given out by then, and so on until such a reply
 * finds its ID free (on a slow line, whose replies take longer than the
 * IDs take to come round, that can go on for a while); and a reply that
 * comes more than Q after its request was sent, after a later request was
 * answered, completes whichever request holds its ID by then; a reply for
 * an ID the line never carried (a late reply to another process's request
 * on the same serial line, say) that arrives while a request with that ID
 * is being sent can complete it; and a reply whose values contain a whole
 * valid frame, when the line pauses longer than its quiet time (on serial
 * and USB lines the longer of 20 ms and four byte times at "baudrate", on
 * TCP 1 s) right after that frame, is taken for a cut frame: the frame
 * inside completes the request that holds its ID with its values and
 * VX_CTL_OK, and the real reply is lost (its call ends with
 * VX_CTL_TIMEOUT); values that contain no such frame are never affected.
 * On a serial
 * or USB line, whose controller goes on after a close, the IDs a closed
 * device held stay taken for the port's next open in this process, every
 * one whose reply may still come: until its reply comes or, for a reply
 * that was lost, as within one open, until a reply or version answer to
 * something sent after it arrives (the open's version answer, unless that
 * is taken for a version request the closed device still awaited) and Q
 * has passed since its send; a command group's request still awaiting its
 * trigger at the close, for Q after the close. The next open's requests
 * wait for IDs meanwhile as above: after a
 * close with 220 replies lost, it has 19 IDs for up to 30 s, after one with
 * 239 lost, none. The port is the device the locator's node names (any
 * name or link of it; a node that names no device: its file) or the USB
 * adapter, found at the open; another process's open of the port has no
 * such record. A USB serial adapter that comes back under another device
 * number, or a link remade to another device (a serial bridge's new
 * pseudo-terminal), is another port: the closed device's late replies can
 * then complete the new one's first requests. A device number given out
 * again to another line (a pseudo-terminal remade under the same number)
 * is the same port, whose held IDs then cost waiting, never a wrong value.
 * A USB adapter whose chip ID the driver cannot read is known by the
 * locator alone: opened by another locator (usb:ix: for usb:sn:) it is
 * another port.
 * A reply cut
 * by a lost serial or USB line is never taken: until the controller has
 * answered the version request the reconnection sends, replies are dropped.
 *
 * A new request that finds every ID taken waits for one. When some are held
 * for late replies it waits at most as long as for a reply (2 s) and then
 * ends with VX_CTL_TIMEOUT, having sent nothing; meanwhile the library asks
 * the controller for its version, at most once per 2 s, whose answer tells
 * which held IDs are free. A version request stays owed until answered,
 * however old, and so does one given up when an open's or a reconnection's
 * version request went unanswered in time, or still owed when a serial or
 * USB device closed (the port's next open counts it): each answer is taken
 * for the oldest one still owed, those given up first, so one the
 * controller or the line dropped makes later answers count for the one
 * before it, which frees less, never more (for each such request, held IDs
 * come free one probe, 2 s, later while every ID is held; a serial line
 * whose reconnections go unanswered time after time adds one for each
 * attempt); beyond 16 owed, the oldest two
 * count as one that keeps the older place, which frees less too. An open's
 * or a reconnection's own version request counts as answered by an answer
 * taken for one given up before it: no order tells the two apart. What a
 * burst of late replies
 * costs: while replies take longer than 2 s every ID is soon held, and an
 * ID comes free only once a reply or version answer sent after it arrives
 * and Q has passed since its send, so requests end with VX_CTL_TIMEOUT
 * until then, for up to Q plus the replies' delay. With no connection and
 * none being made the request ends with VX_CTL_COMMUNICATION_FAILED at
 * once.
 */

/* 0 sends a request at once; 1 to 31 names an output buffer or a command
   group of the device that collects it. */
typedef uint32_t VX_CTL_TransmitHandle;

/* The device's trajectory stream, chosen by the device. */
typedef uint32_t VX_CTL_StreamHandle;

/* Type of a property value. */
typedef uint32_t VX_CTL_DataType;

#define VX_CTL_DT_INT32 ((VX_CTL_DataType)0x06)  /* signed 32-bit */
#define VX_CTL_DT_INT64 ((VX_CTL_DataType)0x0E)  /* signed 64-bit */
#define VX_CTL_DT_STRING ((VX_CTL_DataType)0x12) /* NUL-terminated text */

/* Kind of an event. */
typedef uint32_t VX_CTL_EventType;

/* Event types the library makes itself. */
/* An asynchronous request completed while nobody waited for it (with
   request-ready events on): idx is its request ID, and value.bytes hold the
   request ID, the kind (0 read, 1 write), the data type, the value count
   and the property key (4 bytes, little-endian). */
#define VX_CTL_EVENT_REQUEST_READY ((VX_CTL_EventType)0xF000)
/* The connection to the device is gone and was not made again: later calls
   give VX_CTL_COMMUNICATION_FAILED until the device is closed. Commands
   reported sent before may not have reached the controller. idx 0, value
   zero. */
#define VX_CTL_EVENT_CONNECTION_LOST ((VX_CTL_EventType)0xF001)
/* With reconnection on (see Library properties): the connection was lost
   and has been made again (on TCP: something came on the new connection,
   or it stayed up for 1 s), once per reconnection. Commands reported sent
   before the loss may not have reached the controller, and requests whose
   replies were due on the lost connection end with VX_CTL_TIMEOUT. idx 0,
   value zero. */
#define VX_CTL_EVENT_CONNECTION_REMADE ((VX_CTL_EventType)0xF002)

/*
 * One event of a device, 32 bytes: the channel or module index it is about,
 * its type, and its data, read as a signed 32-bit value, a signed 64-bit
 * value or as bytes; bytes the event does not set are zero.
 */
typedef struct VX_CTL_Event {
    uint32_t idx;
    VX_CTL_EventType type;
    union {
        int32_t i32;
        int64_t i64;
        uint8_t bytes[24];
    } value;
} VX_CTL_Event;

/*
 * Conventions of the functions below.
 *
 * - Calls on a device take its VX_CTL_DeviceHandle first; a handle that
 *   names no open device gives VX_CTL_INVALID_DEVICE_HANDLE.
 * - `idx` is the device (0), module or channel index the call addresses,
 *   passed to the controller unchanged.
 * - `tHandle` 0 sends a command at once; an output buffer's or an open
 *   command group's handle collects it instead (see below).
 * - Output pointers must be valid unless a function says null is accepted.
 * - Array sizes count values; text sizes count characters. An in/out size
 *   holds the capacity on entry and the number of values, or the length of
 *   the text without its NUL, on return. That number is written back even
 *   when it does not fit, and then the call gives
 *   VX_CTL_INVALID_QUERYBUFFER_SIZE and copies nothing.
 * - Every function may be called from any thread. Calls on one device run
 *   one after another, except that a call waiting for the controller or
 *   for an event lets the others through while it waits.
 */

/*
 * Library properties: keys the library answers itself, read and written
 * with the property calls like any other, with `idx` 0 (else
 * VX_CTL_INVALID_DEVICE_INDEX) and `tHandle` 0 (else
 * VX_CTL_INVALID_PARAMETER), one 32-bit value or a text (arrays and 64-bit
 * access give VX_CTL_INVALID_DATA_TYPE). A value a key does not take gives
 * VX_CTL_INVALID_PARAMETER and changes nothing.
 *
 *   0xF010005D  int32  Request-ready events of the device, 0 (default) or 1.
 *                      With 1, an asynchronous request that completes while
 *                      nobody waits for it posts VX_CTL_EVENT_REQUEST_READY.
 *   0xF01000A1  int32  Reconnection of the device, 0 (default) or 1.
 *                      With 0, a lost connection (a send that failed, or a
 *                      line reported gone) posts VX_CTL_EVENT_CONNECTION_LOST
 *                      once; from then on calls give
 *                      VX_CTL_COMMUNICATION_FAILED, and so do the waits for
 *                      replies that had not come, until the device is
 *                      closed (and opened again).
 *                      With 1, the library opens the locator again with the
 *                      same options, one attempt a second for up to 10 s;
 *                      the version check and handshake are not repeated.
 *                      On serial and USB lines the new connection first
 *                      carries a version request that the controller must
 *                      answer within 2000 ms (plus the request's own line
 *                      time at "baudrate"), and before it, when the loss
 *                      cut a frame, what that frame still owed (see
 *                      VX_CTL_Open); when the lost line took version
 *                      requests the library sent, the answer counts for
 *                      them, and the next attempt's request makes the line
 *                      again. Meanwhile a call that
 *                      sends waits for the new connection, at most 10 s,
 *                      and then gives VX_CTL_COMMUNICATION_FAILED; a call
 *                      waiting for a reply keeps its own deadline
 *                      (VX_CTL_TIMEOUT 2000 ms after its send). A new TCP
 *                      connection counts as made once something came on
 *                      it or it stayed up for 1 s; one lost before goes
 *                      on in the same 10 s, with one attempt a second, so
 *                      a peer that takes connections and drops them at
 *                      once ends in VX_CTL_EVENT_CONNECTION_LOST. Once the
 *                      connection is made again the device posts
 *                      VX_CTL_EVENT_CONNECTION_REMADE, and the one command
 *                      whose send failed is sent once more when its bytes
 *                      begin to go within 2000 ms of that event, else it
 *                      gives VX_CTL_TIMEOUT (a request only while its call
 *                      still waits); a flushed
 *                      output buffer or a closed command group whose send
 *                      failed is not sent again, since its first frames may
 *                      have run: the call gives VX_CTL_COMMUNICATION_FAILED
 *                      and so do its requests. So does one still waiting
 *                      for its send turn behind another send when the
 *                      line is given up: it sends nothing, since a cancel
 *                      made while it waited (of one of its requests, or of
 *                      the group) could not be kept otherwise; one made
 *                      while the connection is made again waits for it,
 *                      as below. Commands reported sent
 *                      before the loss may not have reached the controller.
 *                      A flushed output buffer or closed command group
 *                      that waits for the new connection leaves out the
 *                      requests cancelled meanwhile (VX_CTL_CancelRequest):
 *                      their frames are not sent, the rest of the block
 *                      is, and their IDs are free again as it goes; a
 *                      closed command group cancelled meanwhile is not
 *                      sent, and its close gives VX_CTL_CANCELED.
 *                      An attempt's TCP connect waits at most the option
 *                      "connect-timeout" (5 s unless given) and never past
 *                      the end of the 10 s; VX_CTL_Close ends one under
 *                      way at once (a host name's lookup excepted). When
 *                      no attempt succeeds within 10 s, the device posts
 *                      VX_CTL_EVENT_CONNECTION_LOST at the end of the 10 s
 *                      counted from the loss (on a serial or USB line once
 *                      the last attempt's version request was answered or
 *                      its wait ended) and goes on as with 0.
 *   0xF001008D  int32  The library's log level, one for the whole process;
 *                      every value is taken. 0 stops the log file unless
 *                      device logging or the INI settings need it; a level
 *                      above 0 starts it when none is open.
 *   0xF001009F  int32  Device logging of the device, 0 or 1: the
 *                      controller's own messages written to the library's
 *                      log. Switching it off lets the messages announced
 *                      already be read for up to 500 ms.
 *   0xF00100AF  text   The full path of the log file in use; empty while no
 *                      log file is open. Read only: a write gives
 *                      VX_CTL_PERMISSION_DENIED.
 */

/* The library's version as text, "major.minor.update.build". Never null;
   owned by the library. */
VX_CTL_API const char* VX_CTL_GetFullVersionString(void);

/* The text of a result, by its low 16 bits; "unknown error" for a code the
   library does not know. Never null; owned by the library. */
VX_CTL_API const char* VX_CTL_GetResultInfo(VX_CTL_Result result);

/* A description of an event: its type and what its data mean. Owned by the
   library and valid until the same thread calls this function again. */
VX_CTL_API const char* VX_CTL_GetEventInfo(const VX_CTL_Event* event);

/*
 * Lists the controllers that can be opened, one locator per line, lines
 * joined by LF and ended by a NUL. `options` holds lines separated by LF
 * (null counts as none); each of these lines, written exactly, switches a
 * feature on:
 *   "no-network-devices"     do not search the network;
 *   "include-serial-devices" list serial ports as well;
 *   "extended-format"        each line is "locator=" and the escaped
 *                            locator instead of the bare locator.
 * `*deviceListLen` is the capacity of `deviceList` in bytes on entry and
 * the length of the list without its NUL on return. VX_CTL_DRIVER_FAILED or
 * VX_CTL_COMMUNICATION_FAILED when every search failed.
 */
VX_CTL_API VX_CTL_Result VX_CTL_FindDevices(const char* options, char* deviceList, size_t* deviceListLen);

/*
 * Connects to the controller named by `locator`, as the device search lists
 * it, and writes the new device's handle to *dHandle.
 *
 * `config` is an option text of the I/O library (null for none): lines of
 * a key, a blank and a value, separated by LF. One key is the library's
 * own; all lines go on to VX_IO_Open, whose keys for USB, serial and
 * network locators VeltraxIO.h lists under "Keys of VX_IO_Open".
 *   device-reset   resets the controller between the version check and the
 *                  handshake; it counts wherever its text occurs. USB: the
 *                  controller restarts and reports ready within 2 s.
 *                  Network: the library reads the controller's serial
 *                  number, resets it, waits up to 2 s for it to report
 *                  ready or announce itself, and connects again. Serial: no
 *                  reset exists. A reset that fails, or cannot be made,
 *                  gives VX_CTL_DEVICE_RESET_FAILED.
 * Behind the caller's lines the library adds, by the locator's interface:
 *   USB      "product-name Veltrax QMX2", "product-name Veltrax WEM Eval
 *            Board" and "product-name Veltrax ZBU FB": adapters of these
 *            names (and of any the caller names) are opened;
 *   network  "iface network:all", so that "network:sn:" locators are
 *            looked for on every interface, and "port 55550", the port of
 *            a locator without one unless the caller's text gives "port"
 *            first;
 *   serial   nothing: the caller gives "baudrate".
 * The whole text is kept for reconnections.
 *
 * An open sends the version request, the reset when "device-reset" asks for
 * it, and the handshake, nothing else, with one exception: when a
 * connection of this process to the same serial or USB locator was given up
 * inside a frame (a line that stopped taking bytes), the controller still
 * holds that frame's head, and the first bytes on the line are what that
 * frame still owes: its own header bytes where the cut fell inside its
 * header, zero bytes after that. The frame fails its CRC and is dropped,
 * never run, and the version request after it arrives whole, for a
 * controller that finds frames by their length and for one that looks for
 * a start byte. The library counts what the I/O library says reached the
 * line (what the line took, less what the serial port reported queued and
 * discarded at the give-up). It cannot know what an adapter or the far end
 * held and lost beyond that (a USB adapter's own buffer, a pseudo-terminal
 * whose reader went away), nor anything of another process: a process
 * that starts sends no completion. After another process gave up a line
 * inside a frame (or when the line lost bytes the library counted), the
 * controller reads the next open's bytes as that frame's rest, and opens
 * fail with VX_CTL_TIMEOUT. A failed open sends only its 8-byte version
 * request: a controller that finds frames by their length comes back to a
 * frame boundary only when the cut fell after the frame's 3 header bytes
 * and what the frame still lacked is a multiple of 8 bytes (after at most
 * 31 failed opens); otherwise the lengths it then reads never lead it
 * back, however many opens follow, and only powering the controller off
 * and on does. A controller that looks for a start byte comes back once
 * the frame is complete. The version request's reply is
 * waited for 2000 ms from when the request (and any completion before it)
 * has left the line at the "baudrate" given, so an open works at 1200 baud.
 *
 * Results besides VX_CTL_OK: VX_CTL_INVALID_LOCATOR; VX_CTL_DEVICE_NOT_FOUND;
 * VX_CTL_INVALID_PARAMETER for an option the I/O library refuses;
 * VX_CTL_TIMEOUT or VX_CTL_INVALID_PROTOCOL_VERSION from the version check;
 * VX_CTL_DEVICE_RESET_FAILED; VX_CTL_INITIALIZATION_FAILED when the I/O
 * library refuses the open otherwise, the handshake fails, or another
 * device of this process has the serial or USB port open (also between
 * the attempts of its reconnection, when the port is closed, and once it
 * lost its connection for good, until VX_CTL_Close: it keeps the port's
 * held IDs till then);
 * VX_CTL_DEVICE_LIMIT_REACHED.
 */
VX_CTL_API VX_CTL_Result VX_CTL_Open(VX_CTL_DeviceHandle* dHandle, const char* locator, const char* config);

/*
 * Closes the device; the handle is free afterwards. Its connection is
 * closed at once: what a healthy line still holds may drain for the I/O
 * library's time ("tx-timeout" on serial and USB lines, on top of the
 * line time of what they hold), a line lost or given up is dropped at
 * once, and that ends the sends in flight. Calls still running on the
 * device end: a flush or a send cut short gives VX_CTL_CANCELED (or
 * VX_CTL_COMMUNICATION_FAILED), a thread waiting in VX_CTL_WaitForEvent
 * or for a reply gives VX_CTL_CANCELED. Returns once no send of the device
 * is in flight, after at most 500 ms more for device logging, so that the
 * port can be opened again right away.
 */
VX_CTL_API VX_CTL_Result VX_CTL_Close(VX_CTL_DeviceHandle dHandle);

/* Makes the current, or else the next, VX_CTL_WaitForEvent on the device
   return VX_CTL_CANCELED. */
VX_CTL_API VX_CTL_Result VX_CTL_Cancel(VX_CTL_DeviceHandle dHandle);

/* Movement commands for channel `idx`. They return once sent (or
   collected); the end of a movement is reported by an event. `moveValue`
   is the target in the channel's units and move mode. */
VX_CTL_API VX_CTL_Result VX_CTL_Calibrate(VX_CTL_DeviceHandle dHandle, int8_t idx, VX_CTL_TransmitHandle tHandle);
VX_CTL_API VX_CTL_Result VX_CTL_Reference(VX_CTL_DeviceHandle dHandle, int8_t idx, VX_CTL_TransmitHandle tHandle);
VX_CTL_API VX_CTL_Result VX_CTL_Move(VX_CTL_DeviceHandle dHandle, int8_t idx, int64_t moveValue,
                                     VX_CTL_TransmitHandle tHandle);
VX_CTL_API VX_CTL_Result VX_CTL_Stop(VX_CTL_DeviceHandle dHandle, int8_t idx, VX_CTL_TransmitHandle tHandle);

/*
 * The device's trajectory stream, one at a time. A frame is whole units of
 * 9 bytes, `frameSize` counting bytes; VX_CTL_StreamFrame waits while the
 * controller has no room for it, with no time limit of its own (a stream
 * may wait for its trigger): until a status of the controller gives room,
 * the stream ends, the connection is given up, VX_CTL_AbortStream is called
 * from another thread, or the device is closed. A status of the controller
 * names no stream, and its two counts mean nothing apart from their sum
 * (less the frames sent since the stream opened, the room left): a status of
 * an ended stream that comes after the next stream opened, repeated or
 * delayed on the line, cannot be told from one of the open stream and is
 * counted for it. Frames may then go out that the controller has no room
 * for, and it ends the stream part-way with VX_CTL_BUFFER_OVERFLOW, which
 * the stream's frames give from then on. Leaving time between a stream's
 * end and the next open, until the old stream's statuses have come, keeps
 * this away. A connection given up ends an open stream with
 * VX_CTL_COMMUNICATION_FAILED, with reconnection on too
 * (frames counted as sent may not have arrived): its frames give that
 * result until it is closed or aborted. Its close frees the handle only
 * once the controller reports the stream's end, for the controller may
 * still be playing it; an abort frees it at once. A controller sends
 * nothing more of a stream once it reported its end: when a line fault took
 * that report and the connection stayed, only an abort or the device's
 * close ends the wait. Close ends the stream after its last frame, abort at
 * once. A controller that answers either with VX_CTL_INVALID_STREAM_HANDLE
 * has no such stream: the device forgets it as well, a frame waiting on it
 * gives that result, and a new stream can be opened.
 */
VX_CTL_API VX_CTL_Result VX_CTL_OpenStream(VX_CTL_DeviceHandle dHandle, VX_CTL_StreamHandle* sHandle,
                                           uint32_t triggerMode);
VX_CTL_API VX_CTL_Result VX_CTL_StreamFrame(VX_CTL_DeviceHandle dHandle, VX_CTL_StreamHandle sHandle,
                                            const unsigned char* frame, uint32_t frameSize);
VX_CTL_API VX_CTL_Result VX_CTL_CloseStream(VX_CTL_DeviceHandle dHandle, VX_CTL_StreamHandle sHandle);
VX_CTL_API VX_CTL_Result VX_CTL_AbortStream(VX_CTL_DeviceHandle dHandle, VX_CTL_StreamHandle sHandle);

/*
 * Reads a property and waits for the answer. Integer reads: `ioArraySize`
 * may be null when at most one value is expected, else it is the capacity
 * of `value` in values on entry and the number received on return. Text
 * reads: `ioArraySize` must not be null; its capacity counts the NUL.
 */
VX_CTL_API VX_CTL_Result VX_CTL_GetProperty_i32(VX_CTL_DeviceHandle dHandle, int8_t idx, VX_CTL_PropertyKey pkey,
                                                int32_t* value, size_t* ioArraySize);
VX_CTL_API VX_CTL_Result VX_CTL_GetProperty_i64(VX_CTL_DeviceHandle dHandle, int8_t idx, VX_CTL_PropertyKey pkey,
                                                int64_t* value, size_t* ioArraySize);
VX_CTL_API VX_CTL_Result VX_CTL_GetProperty_s(VX_CTL_DeviceHandle dHandle, int8_t idx, VX_CTL_PropertyKey pkey,
                                              char* value, size_t* ioArraySize);

/* Writes a property, one value, an array of `arraySize` values (at most 59
   32-bit or 29 64-bit ones) or a text of at most 63 characters, and waits
   for the controller's answer. */
VX_CTL_API VX_CTL_Result VX_CTL_SetProperty_i32(VX_CTL_DeviceHandle dHandle, int8_t idx, VX_CTL_PropertyKey pkey,
                                                int32_t value);
VX_CTL_API VX_CTL_Result VX_CTL_SetPropertyArray_i32(VX_CTL_DeviceHandle dHandle, int8_t idx,
                                                     VX_CTL_PropertyKey pkey, const int32_t* values,
                                                     size_t arraySize);
VX_CTL_API VX_CTL_Result VX_CTL_SetProperty_i64(VX_CTL_DeviceHandle dHandle, int8_t idx, VX_CTL_PropertyKey pkey,
                                                int64_t value);
VX_CTL_API VX_CTL_Result VX_CTL_SetPropertyArray_i64(VX_CTL_DeviceHandle dHandle, int8_t idx,
                                                     VX_CTL_PropertyKey pkey, const int64_t* values,
                                                     size_t arraySize);
VX_CTL_API VX_CTL_Result VX_CTL_SetProperty_s(VX_CTL_DeviceHandle dHandle, int8_t idx, VX_CTL_PropertyKey pkey,
                                              const char* value);

/*
 * Asynchronous requests: the request calls return at once with the
 * request's ID in *rID; each ID is collected once, by VX_CTL_ReadProperty_*
 * for a read (which waits for the answer), by VX_CTL_WaitForWrite for a
 * write, or dropped by VX_CTL_CancelRequest. A collected, cancelled or
 * unknown ID gives VX_CTL_INVALID_PARAMETER. Each ID stays taken until
 * then, whatever became of its request (that of a cancelled command group
 * too): with all 239 outstanding, a new request waits for one.
 *
 * VX_CTL_RequestReadProperty needs `rID`; the write requests take a null
 * `rID` for a write that is not followed up.
 */
VX_CTL_API VX_CTL_Result VX_CTL_RequestReadProperty(VX_CTL_DeviceHandle dHandle, int8_t idx,
                                                    VX_CTL_PropertyKey pkey, VX_CTL_RequestID* rID,
                                                    VX_CTL_TransmitHandle tHandle);
/* `ioArraySize` as for VX_CTL_GetProperty_*. */
VX_CTL_API VX_CTL_Result VX_CTL_ReadProperty_i32(VX_CTL_DeviceHandle dHandle, VX_CTL_RequestID rID, int32_t* values,
                                                 size_t* ioArraySize);
VX_CTL_API VX_CTL_Result VX_CTL_ReadProperty_i64(VX_CTL_DeviceHandle dHandle, VX_CTL_RequestID rID, int64_t* values,
                                                 size_t* ioArraySize);
VX_CTL_API VX_CTL_Result VX_CTL_ReadProperty_s(VX_CTL_DeviceHandle dHandle, VX_CTL_RequestID rID, char* value,
                                               size_t* ioArraySize);
VX_CTL_API VX_CTL_Result VX_CTL_RequestWriteProperty_i32(VX_CTL_DeviceHandle dHandle, int8_t idx,
                                                         VX_CTL_PropertyKey pkey, int32_t value,
                                                         VX_CTL_RequestID* rID, VX_CTL_TransmitHandle tHandle);
VX_CTL_API VX_CTL_Result VX_CTL_RequestWriteProperty_i64(VX_CTL_DeviceHandle dHandle, int8_t idx,
                                                         VX_CTL_PropertyKey pkey, int64_t value,
                                                         VX_CTL_RequestID* rID, VX_CTL_TransmitHandle tHandle);
VX_CTL_API VX_CTL_Result VX_CTL_RequestWriteProperty_s(VX_CTL_DeviceHandle dHandle, int8_t idx,
                                                       VX_CTL_PropertyKey pkey, const char* value,
                                                       VX_CTL_RequestID* rID, VX_CTL_TransmitHandle tHandle);
VX_CTL_API VX_CTL_Result VX_CTL_RequestWritePropertyArray_i32(VX_CTL_DeviceHandle dHandle, int8_t idx,
                                                              VX_CTL_PropertyKey pkey, const int32_t* values,
                                                              size_t arraySize, VX_CTL_RequestID* rID,
                                                              VX_CTL_TransmitHandle tHandle);
VX_CTL_API VX_CTL_Result VX_CTL_RequestWritePropertyArray_i64(VX_CTL_DeviceHandle dHandle, int8_t idx,
                                                              VX_CTL_PropertyKey pkey, const int64_t* values,
                                                              size_t arraySize, VX_CTL_RequestID* rID,
                                                              VX_CTL_TransmitHandle tHandle);
/* Waits for a write request; its result is the controller's answer. */
VX_CTL_API VX_CTL_Result VX_CTL_WaitForWrite(VX_CTL_DeviceHandle dHandle, VX_CTL_RequestID rID);
VX_CTL_API VX_CTL_Result VX_CTL_CancelRequest(VX_CTL_DeviceHandle dHandle, VX_CTL_RequestID rID);

/* The device's oldest event, waiting up to `timeout` milliseconds
   (VX_CTL_INFINITE: without limit): VX_CTL_TIMEOUT when none came,
   VX_CTL_CANCELED after VX_CTL_Cancel or VX_CTL_Close. One thread per
   device may wait. */
VX_CTL_API VX_CTL_Result VX_CTL_WaitForEvent(VX_CTL_DeviceHandle dHandle, VX_CTL_Event* event, uint32_t timeout);

/*
 * Output buffers collect commands given their transmit handle and send them
 * in one write at the flush; a cancel drops them. Handles 1 to 31 are shared
 * with command groups. A flush (or a group's close) holding requests whose
 * write the I/O library has not begun within 2000 ms sends nothing and gives
 * VX_CTL_TIMEOUT, as does each of those requests.
 */
VX_CTL_API VX_CTL_Result VX_CTL_CreateOutputBuffer(VX_CTL_DeviceHandle dHandle, VX_CTL_TransmitHandle* tHandle);
VX_CTL_API VX_CTL_Result VX_CTL_FlushOutputBuffer(VX_CTL_DeviceHandle dHandle, VX_CTL_TransmitHandle tHandle);
VX_CTL_API VX_CTL_Result VX_CTL_CancelOutputBuffer(VX_CTL_DeviceHandle dHandle, VX_CTL_TransmitHandle tHandle);

/*
 * Command groups collect commands given their transmit handle; the close
 * sends the group, which the controller runs on its trigger. A cancel drops
 * an open group, or asks the controller to drop a closed one; either way a
 * wait for one of the group's requests that is not answered yet ends with
 * VX_CTL_CANCELED. The handle of a closed group stays taken until the
 * controller reports the group's end; of a closed group that was cancelled,
 * at most until 2000 ms after the cancel, when that report does not come
 * (a report arriving later is then a packet without a group). A group's
 * request has no deadline until that report, its cancel or the loss of its
 * line: the controller may wait for its trigger for as long as it likes, so
 * a report the controller sends but that is lost on a connection that stays
 * leaves a call waiting for the group's request until the group is cancelled
 * or the device closed.
 */
VX_CTL_API VX_CTL_Result VX_CTL_OpenCommandGroup(VX_CTL_DeviceHandle dHandle, VX_CTL_TransmitHandle* tHandle,
                                                 uint32_t triggerMode);
VX_CTL_API VX_CTL_Result VX_CTL_CloseCommandGroup(VX_CTL_DeviceHandle dHandle, VX_CTL_TransmitHandle tHandle);
VX_CTL_API VX_CTL_Result VX_CTL_CancelCommandGroup(VX_CTL_DeviceHandle dHandle, VX_CTL_TransmitHandle tHandle);

#ifdef __cplusplus
}
#endif

#endif /* VELTRAX_CTL_H */
