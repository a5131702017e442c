// fake_phone: the test phone as a program for scripts and live tests. Prints the pty slave path
// as its first line on standard output (or writes it to --path-file), appends every PDU it
// receives as one hex line to --pdu-file, and runs until SIGTERM or SIGINT.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "tests/support/FakePhone.h"

namespace {

// Turns the command line into options for one simulated phone, keeps that phone alive until a stop
// signal and exchanges data with other programs through files. The order of the steps matters:
// stop signals are blocked before any thread exists, and the PDU listener is attached before the
// device path is announced, so a client that learns the path from here finds recording already on.
// After that the main thread only waits, while a second thread may feed in messages from a growing
// file. What the phone received is written out at the end.
void Usage() {
    std::cerr << "usage: fake_phone [--path-file FILE] [--pdu-file FILE] [--received-file FILE]\n"
                 "                  [--echo] [--reply ok|error|cms-error|silent]\n"
                 "                  [--trickle-ms N] [--reference N]\n"
                 "                  [--sim-pin PIN] [--sim-puk] [--creg N] [--csq N]\n"
                 "                  [--csca NUMBER] [--network-delay-ms N] [--chatter-ms N]\n"
                 "                  [--cmti] [--operator NAME] [--own-number NUMBER]\n"
                 "                  [--lose-own] [--refuse N] [--refuse-code CODE]\n"
                 "                  [--refuse-at-prompt] [--late-answers N] [--late-ms N]\n"
                 "                  [--late-holds] [--inbox-file FILE]\n"
                 "                  [--store-size N] [--no-cmti]\n";
}

}  // namespace

int main(int argc, char** argv) {
    using pagora::test::PhoneReply;
    // Options not named on the command line keep the defaults of this struct. When an option is
    // repeated, the last value wins.
    pagora::test::FakePhoneOptions options;
    std::string pathFile;
    std::string pduFile;
    std::string receivedFile;
    std::string inboxFile;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the argument after the current option and moves i onto it, so the loop's own
        // increment then steps past it. With "--csq 17" at positions 1 and 2, i becomes 2 here and
        // the loop continues at 3. The next argument is taken even if it starts with "--". A
        // missing one ends the program with status 2 from inside the lambda, which cannot return
        // from main.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--path-file") {
            pathFile = value();
        } else if (arg == "--pdu-file") {
            pduFile = value();
        } else if (arg == "--received-file") {
            receivedFile = value();
        } else if (arg == "--echo") {
            options.echo = true;
        } else if (arg == "--reply") {
            std::string reply = value();
            if (reply == "ok") {
                options.reply = PhoneReply::Ok;
            } else if (reply == "error") {
                options.reply = PhoneReply::Error;
            } else if (reply == "cms-error") {
                options.reply = PhoneReply::CmsError;
            } else if (reply == "silent") {
                options.reply = PhoneReply::Silent;
            } else {
                Usage();
                return 2;
            }
        } else if (arg == "--trickle-ms") {
            // Text that does not start with a number counts as 0, here and in the other numeric
            // options, without a usage message.
            options.trickleDelay = std::chrono::milliseconds(std::atoi(value().c_str()));
        } else if (arg == "--reference") {
            options.messageReference = std::atoi(value().c_str());
        } else if (arg == "--sim-pin") {
            options.simPin = value();
        } else if (arg == "--sim-puk") {
            options.simWantsPuk = true;
        } else if (arg == "--creg") {
            options.registration = std::atoi(value().c_str());
        } else if (arg == "--csq") {
            options.signalQuality = std::atoi(value().c_str());
        } else if (arg == "--csca") {
            options.serviceCentre = value();
        } else if (arg == "--network-delay-ms") {
            options.networkDelay = std::chrono::milliseconds(std::atoi(value().c_str()));
        } else if (arg == "--chatter-ms") {
            options.chatterEvery = std::chrono::milliseconds(std::atoi(value().c_str()));
        } else if (arg == "--cmti") {
            options.indicationBeforeOk = true;
        } else if (arg == "--operator") {
            options.operatorName = value();
        } else if (arg == "--own-number") {
            options.ownNumber = value();
        } else if (arg == "--lose-own") {
            options.deliverOwn = false;
        } else if (arg == "--refuse") {
            options.refuseSubmissions = std::atoi(value().c_str());
        } else if (arg == "--refuse-code") {
            options.refuseCode = std::atoi(value().c_str());
        } else if (arg == "--refuse-at-prompt") {
            options.refuseAtPrompt = true;
        } else if (arg == "--late-answers") {
            options.lateAnswers = std::atoi(value().c_str());
        } else if (arg == "--late-ms") {
            options.lateAnswerDelay = std::chrono::milliseconds(std::atoi(value().c_str()));
        } else if (arg == "--inbox-file") {
            inboxFile = value();
        } else if (arg == "--store-size") {
            options.storeSize = std::atoi(value().c_str());
        } else if (arg == "--no-cmti") {
            options.announceNew = false;
        } else if (arg == "--late-holds") {
            options.lateHoldsInput = true;
        } else {
            Usage();
            return 2;
        }
    }

    // Block the stop signals before the phone's thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        pagora::test::FakePhone phone(options);
        std::mutex fileMutex;
        if (!pduFile.empty()) {
            // The file is opened and closed for each PDU, so a script can read a line as soon as
            // it is written. Append mode keeps lines from earlier runs.
            phone.SetPduListener([&](const std::string& pdu) {
                std::lock_guard lock(fileMutex);
                std::ofstream out(pduFile, std::ios::app | std::ios::binary);
                out << pdu << '\n';
            });
        }
        if (!pathFile.empty()) {
            std::string temporary = pathFile + ".tmp";
            {
                // The inner block closes and flushes the stream before the rename. The temporary
                // file lies beside the target, because a rename replaces a file in one step only
                // within one file system.
                std::ofstream out(temporary, std::ios::trunc);
                out << phone.SlavePath() << '\n';
            }
            std::rename(temporary.c_str(), pathFile.c_str());  // readers never see half a path
        } else {
            // The flush of endl is needed: into a pipe the line would otherwise stay in the buffer
            // while the program waits below.
            std::cout << phone.SlavePath() << std::endl;
        }
        // Members' SMS from a script: every line added to the file is one from the network.
        std::jthread inbox;
        if (!inboxFile.empty()) {
            // Declared after the phone, the thread is stopped and joined before the phone it
            // refers to is destroyed, also when an exception leaves the block.
            inbox = std::jthread([&phone, inboxFile](std::stop_token stop) {
                // Byte offset just past the last complete line. The file is reopened in every
                // round, so it may also appear later than the program starts.
                std::streamoff taken = 0;
                while (!stop.stop_requested()) {
                    std::ifstream in(inboxFile, std::ios::binary);
                    in.seekg(taken);
                    std::string line;
                    // A last line without its newline sets eof and is left for a later round. With
                    // "abc\nde" the first line moves the offset to 4 and "de" is not taken; once
                    // "f\n" is added, reading from 4 gives "def".
                    while (in && std::getline(in, line) && !in.eof()) {
                        taken = in.tellg();
                        // Blank lines move the offset on but inject nothing.
                        if (!line.empty()) phone.Inject(line);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            });
        }
        int signal = 0;
        // A stop signal that came during start-up is still pending, so this returns at once.
        sigwait(&stopSignals, &signal);
        if (!receivedFile.empty()) {
            std::ofstream out(receivedFile, std::ios::trunc | std::ios::binary);
            out << phone.Received();
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
