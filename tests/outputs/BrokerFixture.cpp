/*
 * Runs a mosquitto process for a test and records what a libmosquitto client receives from it. A
 * Broker picks its port and writes its configuration once, on construction, so Stop followed by
 * Start brings it back at the same address. A Subscriber receives on libmosquitto's own thread:
 * callbacks store messages under mMutex, while the test's thread reads copies under the same lock
 * or sleeps in WaitFor until mArrived is signalled. Subscribing is asynchronous, so a test that
 * needs live messages has to see Subscribed() before it publishes.
 */
#include "tests/outputs/BrokerFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/WaitUntil.h"

extern char** environ;

namespace pagora::test {

namespace {

std::string MosquittoProgram() {
    for (const char* path : {"/usr/sbin/mosquitto", "/usr/local/sbin/mosquitto"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "mosquitto";  // left to the search path
}

// A completed TCP connect is the whole check; no MQTT is spoken, and the connection is closed at
// once.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

// The port in the zeroed address stays 0, which makes the kernel choose a free one at bind;
// getsockname then reads the choice back. Closing the socket frees the port for the broker, so
// nothing reserves it from here on.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// argv must not be empty, since args[0] names the program. A name without a slash is looked up in
// PATH, which is what MosquittoProgram's fallback relies on. The caller has to reap the returned
// process with waitpid.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // File actions run in the order they were added: descriptor 1 must already be the file when 2
    // is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    // These pointers lead into argv's own strings, which outlive the call; the list must end with
    // a null pointer.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

Broker::Broker(const std::string& directory, const std::string& extraConfig)
    : mDirectory(directory), mPort(FreePort()) {
    // The stream is flushed and closed when the constructor ends, so the file is complete before
    // Start can run.
    std::ofstream conf(mDirectory + "/mosquitto.conf");
    conf << "listener " << mPort << " 127.0.0.1\n"
         << "log_dest file " << mDirectory << "/mosquitto.log\n"
         << "log_type all\n";
    // Started as root, mosquitto would switch to its own user and lose our scratch directory.
    if (geteuid() == 0) conf << "user root\n";
    // Clients may connect without a password unless extraConfig settles that itself; any mention
    // of the option there suppresses this line.
    if (extraConfig.find("allow_anonymous") == std::string::npos) conf << "allow_anonymous true\n";
    conf << extraConfig;
}

Broker::~Broker() { Stop(); }

bool Broker::Start() {
    mPid = Spawn({MosquittoProgram(), "-c", mDirectory + "/mosquitto.conf"},
                 mDirectory + "/mosquitto.out");
    if (mPid < 0) return false;
    // The exit check comes before the connect, so a broker that died at once ends the wait early.
    // That sets mPid to -1, and the final mPid > 0 turns the finished wait into false. After a
    // timeout mPid stays set, so Stop still ends the process.
    return WaitUntil([&] {
               int status = 0;
               if (waitpid(mPid, &status, WNOHANG) == mPid) {
                   mPid = -1;
                   return true;  // it ended: no point waiting
               }
               return Accepts(mPort);
           }) &&
           mPid > 0;
}

// Does nothing without a running process, so the destructor may follow an explicit Stop. waitpid
// blocks until the broker has exited and reaps it; clearing mPid keeps a later call from
// signalling a reused process id.
void Broker::Stop() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    int status = 0;
    waitpid(mPid, &status, 0);
    mPid = -1;
}

std::string Broker::Log() const {
    std::ostringstream text;
    for (const char* name : {"/mosquitto.out", "/mosquitto.log"}) {
        std::ifstream in(mDirectory + name);
        text << in.rdbuf();
    }
    return text.str();
}

Subscriber::Subscriber(int port, const std::string& filter, const std::string& clientId,
                       bool cleanSession)
    : mFilter(filter) {
    mosquitto_lib_init();
    mClient = mosquitto_new(clientId.c_str(), cleanSession, this);
    mosquitto_connect_callback_set(mClient, [](mosquitto* client, void* self, int code) {
        auto* me = static_cast<Subscriber*>(self);
        // Subscribing here rather than once after connecting repeats it on each reconnect, so the
        // subscription also returns after a broker restart. The last argument asks for QoS 1.
        if (code == 0) mosquitto_subscribe(client, nullptr, me->mFilter.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(mClient, [](mosquitto*, void* self, int, int, const int*) {
        auto* me = static_cast<Subscriber*>(self);
        std::lock_guard lock(me->mMutex);
        // Set at the broker's acknowledgement and not reset on a disconnect; mArrived is not
        // signalled for it.
        me->mSubscribed = true;
    });
    mosquitto_message_callback_set(
        mClient, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* me = static_cast<Subscriber*>(self);
            {
                std::lock_guard lock(me->mMutex);
                // Topic and payload are copied because libmosquitto frees the message after the
                // callback. The payload has no terminating zero, hence the explicit length.
                me->mMessages.push_back({message->topic,
                                         std::string(static_cast<const char*>(message->payload),
                                                     static_cast<std::size_t>(message->payloadlen)),
                                         message->retain});
            }
            me->mArrived.notify_all();
        });
    // Retries at a steady one second, so a restarted broker is found again quickly.
    mosquitto_reconnect_delay_set(mClient, 1, 1, false);
    mosquitto_connect_async(mClient, "127.0.0.1", port, 30);
    mosquitto_loop_start(mClient);
}

// The network thread uses mClient and passes this to the callbacks, so it is stopped before the
// client is destroyed.
Subscriber::~Subscriber() {
    mosquitto_disconnect(mClient);
    mosquitto_loop_stop(mClient, true);
    mosquitto_destroy(mClient);
}

std::vector<Received> Subscriber::Messages() const {
    std::lock_guard lock(mMutex);
    return mMessages;
}

std::vector<Received> Subscriber::On(const std::string& topic) const {
    std::vector<Received> found;
    // Messages() takes the lock and returns a copy; locking here as well would deadlock, as mMutex
    // is not recursive.
    for (const Received& message : Messages()) {
        if (message.topic == topic) found.push_back(message);
    }
    return found;
}

Received Subscriber::WaitFor(const std::string& topic,
                             const std::function<bool(const Received&)>& test,
                             std::chrono::milliseconds limit) const {
    std::unique_lock lock(mMutex);
    Received found;
    // The condition is checked before sleeping, so a message that arrived earlier counts, and the
    // earliest match wins. The test runs with mMutex held and must not call this subscriber's
    // locking methods.
    mArrived.wait_for(lock, limit, [&] {
        for (const Received& message : mMessages) {
            if (message.topic == topic && (!test || test(message))) {
                found = message;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool Subscriber::Subscribed() const {
    std::lock_guard lock(mMutex);
    return mSubscribed;
}

void Lines::Add(const std::string& line) {
    std::lock_guard lock(mMutex);
    mLines.push_back(line);
}

std::vector<std::string> Lines::All() const {
    std::lock_guard lock(mMutex);
    return mLines;
}

bool Lines::Contains(const std::string& part) const {
    for (const std::string& line : All()) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace pagora::test
