// TCP client that carries whole length-prefixed messages (one-byte or
// four-byte big-endian prefix), with a receive and a send thread and a
// one-message mailbox in each direction. One caller thread at a time; the
// payload returned by receive stays valid until releaseReceived. In direct
// mode the caller's own thread reads its messages in waitForMessage, which
// spares two thread hand-offs per reply to a caller that waits anyway.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include "link/message_framer.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace orb {

// Who reads the socket: the receive thread, or the caller in waitForMessage.
enum class ReceiveMode : uint8_t { Threaded = 0, Direct = 1 };

class TcpMessageTransport {
public:
    static constexpr int kBufferSize = MessageFramer::kBufferSize;
    static constexpr uint32_t kSegmentGapMs = 5000;

    explicit TcpMessageTransport(bool longPrefix);
    ~TcpMessageTransport();
    TcpMessageTransport(const TcpMessageTransport&) = delete;
    TcpMessageTransport& operator=(const TcpMessageTransport&) = delete;

    bool connect(const std::string& host, uint16_t port, ReceiveMode mode = ReceiveMode::Threaded);
    // Why the last connect failed (None after a success).
    platform::ConnectFailure connectFailure() const { return connectFailure_; }
    // Any thread: ends a connect in progress at once, and makes every later
    // connect fail, until connect is allowed again.
    void cancelConnect() { connectCancel_.cancel(); }
    void allowConnect() { connectCancel_.reset(); }
    // Any thread: ends the connection as if the peer had closed it, so that
    // every wait on it ends at once; disconnect still follows on the owner's
    // thread. Also cancels a connect in progress.
    void abort();
    void disconnect();
    bool isConnected() const { return connected_; }
    bool canSend() const;
    // Refuses (false, nothing queued) while the previous message is being
    // written or when the payload exceeds what the prefix can carry.
    bool send(const uint8_t* bytes, uint32_t length);
    // Payload length of the waiting message (0 when none); the pointer stays
    // valid until releaseReceived.
    uint32_t receive(const uint8_t** payload);
    void releaseReceived();
    // True as soon as a message waits or the connection has failed, false
    // when timeoutMs ran out first. In direct mode this is where messages
    // are read, with the same framing and segment gap as the receive
    // thread's; the stop event and abort still end the wait at once.
    bool waitForMessage(uint32_t timeoutMs);

    // Largest payload: 255 with the short prefix, 2048 with the long one.
    uint32_t maxPayload() const;
    // Signalled while a received message waits, and when the connection has
    // failed; callers that wait for a reply block on these instead of polling
    // (in direct mode only waitForMessage fills the mailbox).
    platform::ManualResetEvent& rxReadyEvent() { return rxReady_; }
    platform::ManualResetEvent& txFreeEvent() { return txFree_; }
    platform::ManualResetEvent& stopEvent() { return stop_; }
    bool hasFailed() const { return stop_.isSet(); }
    // hasFailed, after (in direct mode) a look at the socket without waiting,
    // so that a close that has arrived counts.
    bool checkFailed();

private:
    void receiveThread();
    void sendThread();
    // Direct mode: the thread that turns the stop event into a shut-down
    // socket, which ends the caller's wait in the socket at once.
    void stopWatchThread();
    // Direct mode: whether a whole message is held (and now waits).
    bool takeWholeMessage();
    // Direct mode: reads more of the stream, waiting at most waitMs; false
    // when the connection failed (stop event set).
    enum class Read { Data, Quiet, Failed };
    Read readMore(uint32_t waitMs);
    // Threaded mode: reads until a whole message is held (Complete) or the
    // peer let the segment gap pass in the middle of one (Partial).
    enum class Fill { Complete, Partial, Failed };
    Fill fillMessage();

    ReceiveMode mode_ = ReceiveMode::Threaded;
    platform::SocketHandle socket_ = platform::kNoSocket;
    // Guards socket_ against abort from another thread while it changes.
    std::mutex socketMutex_;
    platform::ConnectCancel connectCancel_;
    platform::ConnectFailure connectFailure_ = platform::ConnectFailure::None;
    bool connected_ = false;
    platform::ManualResetEvent stop_{false};
    platform::ManualResetEvent rxFree_{true};
    platform::ManualResetEvent rxReady_{false};
    platform::ManualResetEvent txFree_{true};
    platform::ManualResetEvent txPending_{false};
    platform::Thread rxThread_;
    platform::Thread txThread_;
    // The framing; its receive side is owned by the receive thread, except
    // that the caller reads the message waiting in it (direct mode: all of
    // it is the caller's). Framing a message to send reads no state.
    MessageFramer rx_;
    uint8_t txBuffer_[kBufferSize];
    // Bytes of txBuffer_ already written by send; the send thread goes on from there.
    uint32_t txWritten_ = 0;
    // Direct mode: how long the caller has waited in vain for the rest of a
    // partial message.
    uint32_t gapWaitedMs_ = 0;
};

} // namespace orb
