#include "app/window/signalquit.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace murmelo {

namespace {

int fds[2] = {-1, -1};

extern "C" void onSignal(int number) {
    // The interrupted code may be about to read errno: a full pipe's EAGAIN
    // must not reach it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do when the pipe is full: a quit is already pending.
    [[maybe_unused]] const auto n = ::write(fds[0], &byte, 1);
    errno = saved;
}

} // namespace

SignalQuit::SignalQuit(QObject* parent)
    : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    notifier_ = new QSocketNotifier(fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalQuit::drain);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

SignalQuit::~SignalQuit() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    for (int& fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalQuit::drain() {
    unsigned char byte = 0;
    while (::read(fds[1], &byte, 1) == 1)
        emit received(byte);
}

} // namespace murmelo
