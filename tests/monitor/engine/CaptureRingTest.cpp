/*
 * Checks the ring of eight capture buffers against a fake audio back end whose device completes
 * buffers on request. A ring is made without opening the device; Start opens it and queues seven
 * buffers. From then on the tests let the device fill a buffer, read it through a cursor at
 * Current, and call Requeue to move on. The remaining tests cover restarting, failed starts and
 * their messages, the narrowing from 16 to 8 bits, and the bit mask of formats a device takes.
 */
#include "monitor/engine/CaptureRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "monitor/engine/WorkerThread.h"
#include "tests/monitor/engine/FakeAudioBackend.h"

namespace pagora {
namespace {

using test::FakeAudioBackend;

TEST(CaptureRingTest, SizesFollowSamplesAndWidth) {
    FakeAudioBackend backend;
    // The block holds eight buffers: 1472 samples of 2 bytes make 2944 bytes, and eight times that
    // is 23552.
    struct Case {
        int bits, samples, bufferBytes, blockBytes, bytesPerFrame;
    };
    // The 8-bit variant's buffers are sized for the 16 bits it asks the device for.
    for (const Case& c : {Case{16, 1024, 2048, 16384, 2}, Case{8, 1472, 2944, 23552, 2},
                          Case{8, 64, 128, 1024, 2}}) {
        std::unique_ptr<CaptureRing> ring = MakeCaptureRing(backend, c.bits, c.samples, 44100);
        EXPECT_EQ(ring->BitsPerSample(), c.bits);
        EXPECT_EQ(ring->BufferBytes(), c.bufferBytes);
        EXPECT_EQ(ring->DataBlockBytes(), static_cast<std::size_t>(c.blockBytes));
        EXPECT_EQ(ring->BytesPerFrame(), c.bytesPerFrame);
        EXPECT_EQ(ring->Channels(), 1);
        EXPECT_EQ(ring->OpenStatus(), kCaptureRingClosed);
        EXPECT_FALSE(ring->Running());
    }
    EXPECT_EQ(backend.Opens(), 0) << "construction leaves the device alone";
    // Any width other than 8 gives the 16-bit variant.
    EXPECT_EQ(MakeCaptureRing(backend, 24, 64, 11025)->BitsPerSample(), 16);
}

// ReadSample takes a sample index, not a byte offset. An 8-bit value b reads as (b - 128) * 64, so
// 255 gives 127 * 64 = 8128. The 16-bit variant puts the low byte first, so 0x00 0x80 is 0x8000,
// or -32768.
TEST(CaptureRingTest, SamplesReadThroughTheVariant) {
    FakeAudioBackend backend;
    CaptureRing8 eight(backend, 64, 44100);
    const unsigned char bytes8[] = {0, 128, 255};
    EXPECT_EQ(eight.ReadSample(bytes8, 0), -8192);
    EXPECT_EQ(eight.ReadSample(bytes8, 1), 0);
    EXPECT_EQ(eight.ReadSample(bytes8, 2), 8128);
    CaptureRing16 sixteen(backend, 64, 44100);
    const unsigned char bytes16[] = {0x00, 0x80, 0xff, 0x7f, 0xfe, 0xff};
    EXPECT_EQ(sixteen.ReadSample(bytes16, 0), -32768);
    EXPECT_EQ(sixteen.ReadSample(bytes16, 1), 32767);
    EXPECT_EQ(sixteen.ReadSample(bytes16, 2), -2);
}

// Seven of the eight buffers are with the device while the eighth is held back. Buffer 7 is the
// one left out at Start, which is why it is the first to be handed over by Requeue.
TEST(CaptureRingTest, StartQueuesSevenBuffersAndRequeueKeepsTheRingTurning) {
    FakeAudioBackend backend;
    AutoResetEvent event;
    CaptureRing16 ring(backend, 128, 22050);
    ASSERT_TRUE(ring.Start(event));
    EXPECT_TRUE(ring.Running());
    EXPECT_EQ(ring.OpenStatus(), 0);
    EXPECT_EQ(backend.LastFormat().sampleRate, 22050);
    EXPECT_EQ(backend.LastFormat().bitsPerSample, 16);
    EXPECT_EQ(backend.LastFormat().channels, 1);
    test::FakeCaptureDevice* device = backend.Device();
    // Has to be an ASSERT, since the lines below dereference the pointer.
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->Begun());
    EXPECT_EQ(device->QueuedCount(), 7u);

    // Sixteen buffers: each is read at Current, and the one read before goes back (buffer 7
    // first, at the first Requeue).
    for (int n = 0; n < 16; ++n) {
        // Sixteen rounds take the ring round twice, so the wrap from buffer 7 to buffer 0 is
        // passed as well.
        const int current = n % 8;
        ASSERT_EQ(ring.Current(), current);
        EXPECT_FALSE(ring.IsDone(current));
        ASSERT_TRUE(device->FillOne(static_cast<unsigned char>(n)));
        ASSERT_TRUE(ring.IsDone(current));
        const SampleCursor cursor = ring.CursorAtCurrent();
        EXPECT_EQ(cursor.data, ring.BufferData(current));
        EXPECT_EQ(cursor.count, 128);
        EXPECT_EQ(cursor.position, 0);
        // FillOne writes its argument into the buffer, so the first byte tells which round the
        // data came from.
        EXPECT_EQ(cursor.data[0], n);
        EXPECT_TRUE(ring.Requeue());
        // The count is back at seven after each round: one buffer was completed and one was handed
        // over.
        EXPECT_EQ(device->QueuedCount(), 7u);
    }
    const std::vector<const unsigned char*> order = device->QueuedOrder();
    // QueuedOrder is the history of buffers handed to the device, not its present queue: 7 from
    // Start plus 16 from Requeue.
    ASSERT_EQ(order.size(), 7u + 16u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], ring.BufferData(i));
    for (int n = 0; n < 16; ++n) {
        // Requeue n hands over the buffer before the current one, which is the same as (n + 7) %
        // 8: n = 0 gives buffer 7, n = 1 gives buffer 0, n = 8 gives 7 again.
        EXPECT_EQ(order[static_cast<std::size_t>(7 + n)], ring.BufferData((n + 7) % 8))
            << "requeue " << n;
    }
}

TEST(CaptureRingTest, StopThenStartBeginsAgainAtBufferZero) {
    FakeAudioBackend backend;
    AutoResetEvent event;
    CaptureRing8 ring(backend, 64, 44100);
    ASSERT_TRUE(ring.Start(event));
    // Three rounds move the ring on to buffer 3, so finding Current at 0 after the second Start
    // proves that the position was reset.
    for (int n = 0; n < 3; ++n) {
        backend.Device()->FillOne(1);
        ring.Requeue();
    }
    ring.Stop();
    EXPECT_FALSE(ring.Running());
    EXPECT_EQ(ring.OpenStatus(), kCaptureRingClosed);
    EXPECT_EQ(backend.OpenDevices(), 0);

    ASSERT_TRUE(ring.Start(event));
    EXPECT_EQ(ring.Current(), 0);
    const std::vector<const unsigned char*> order = backend.Device()->QueuedOrder();
    // The history holds just the seven buffers of the second Start; the three requeues of the
    // first run do not show up in it.
    ASSERT_EQ(order.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], ring.BufferData(i));
    EXPECT_FALSE(ring.IsDone(7)) << "a buffer of the last run is not read again";
}

TEST(CaptureRingTest, FailedStartsKeepTheirMessageAndLeaveTheDeviceAlone) {
    const std::string busy =
        "Fehler: Ihre Soundkarte wird zur Zeit von einer anderen Anwendung verwendet.\n"
        "Beenden Sie diese Anwendung und starten Sie Zelvano Pagora erneut.";
    // An empty text means that the back end's own error text is expected. The status keeps the
    // open error, but stays kCaptureRingClosed when the format is refused, because no open is
    // tried then.
    struct Case {
        const char* name;
        bool supported;
        int openResult;
        std::string text;
        int status;
    };
    const Case cases[] = {
        {"format", false, 0, "Fehler: Ihre Soundkarte unterstützt kein WAV-Format",
         kCaptureRingClosed},
        {"busy", true, -EBUSY, busy, -EBUSY},
        {"other", true, -ENOENT, "", -ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioBackend backend;
        if (!c.supported) {
            // Both widths have to be refused: with 16 bits alone missing, the 8-bit variant would
            // open the device at 8.
            backend.Unsupport(44100, 1, 8);
            backend.Unsupport(44100, 1, 16);
        }
        backend.SetOpenResult(c.openResult);
        AutoResetEvent event;
        CaptureRing8 ring(backend, 64, 44100);
        EXPECT_FALSE(ring.Start(event));
        EXPECT_FALSE(ring.Running());
        EXPECT_EQ(ring.OpenStatus(), c.status);
        std::optional<CaptureRingMessage> message = ring.TakeMessage();
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->caption, "Recorder");
        if (c.text.empty()) {
            // The back end's own text, cut to 164 bytes.
            EXPECT_EQ(message->text, backend.ErrorText(c.openResult).substr(0, 164));
        } else {
            EXPECT_EQ(message->text, c.text);
        }
        EXPECT_FALSE(ring.TakeMessage().has_value()) << "a message is handed on once";
        ring.Stop();
        EXPECT_EQ(ring.OpenStatus(), c.status)
            << "Stop after a failed open does not touch the device";
        // Opens counts attempts, so a failed open counts as one and a refused format as none.
        EXPECT_EQ(backend.Opens(), c.supported ? 1 : 0);
    }
}

// The 8-bit variant captures 16 bits and hands the detector the bytes an 8-bit device would
// have given (the high byte, offset to unsigned); the device's samples stay readable as they
// came. A device without 16 bits is opened at 8.
TEST(CaptureRingTest, EightBitsAreNarrowedFromSixteenAndTheDeviceSamplesStay) {
    struct Case {
        std::int16_t wide;
        unsigned char narrow;
    };
    // The narrow value is the high byte plus 128, which rounds down and not towards zero: -257 is
    // 0xFEFF, its high byte is -2, giving 126. For the same reason 20 becomes 128 but -20 becomes
    // 127.
    const Case cases[] = {{-32768, 0}, {-257, 126}, {-256, 127}, {-1, 127},  {0, 128},
                          {255, 128},  {256, 129},  {20, 128},   {-20, 127}, {32767, 255}};
    FakeAudioBackend backend;
    AutoResetEvent event;
    // The ring gets one sample per case, so a single buffer holds the whole table.
    CaptureRing8 ring(backend, static_cast<int>(std::size(cases)), 44100);
    ASSERT_TRUE(ring.Start(event));
    EXPECT_EQ(backend.LastFormat().bitsPerSample, 16);
    EXPECT_EQ(ring.DeviceBits(), 16);
    EXPECT_EQ(ring.BitsPerSample(), 8);
    ASSERT_TRUE(backend.Device()->FillOne(0));
    // The samples are written over the fill bytes once the buffer is done and before a cursor is
    // taken, so that the narrowing works on them.
    unsigned char* data = const_cast<unsigned char*>(ring.BufferData(0));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Going through the unsigned type splits negative values into their two bytes, low byte
        // first: -257 is stored as 0xFF, 0xFE.
        const auto bits = static_cast<std::uint16_t>(cases[i].wide);
        data[2 * i] = static_cast<unsigned char>(bits & 0xFF);
        data[2 * i + 1] = static_cast<unsigned char>(bits >> 8);
    }
    const SampleCursor narrow = ring.CursorAtCurrent();
    // Taken after the narrowed cursor, so the checks on it also show that narrowing did not write
    // over the device's samples.
    const SampleCursor wide = ring.DeviceCursorAtCurrent();
    ASSERT_EQ(narrow.count, static_cast<int>(std::size(cases)));
    ASSERT_EQ(wide.count, narrow.count);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].wide);
        EXPECT_EQ(narrow.data[i], cases[i].narrow);
        // The cursor's read function scales the byte back up: 126 gives -128, where the device had
        // -257.
        EXPECT_EQ(narrow.read(narrow.data, static_cast<int>(i)), (cases[i].narrow - 128) * 64);
        EXPECT_EQ(wide.read(wide.data, static_cast<int>(i)), cases[i].wide);
    }

    FakeAudioBackend no16;
    no16.Unsupport(44100, 1, 16);
    CaptureRing8 plain(no16, 4, 44100);
    ASSERT_TRUE(plain.Start(event));
    EXPECT_EQ(no16.LastFormat().bitsPerSample, 8);
    EXPECT_EQ(plain.DeviceBits(), 8);
    ASSERT_TRUE(no16.Device()->FillOne(200));
    // With an 8-bit device there is nothing to narrow, so the cursor points straight into the
    // device's buffer.
    EXPECT_EQ(plain.CursorAtCurrent().data, plain.BufferData(0));
    EXPECT_EQ(plain.DeviceCursorAtCurrent().read(plain.BufferData(0), 0), (200 - 128) * 64);
}

// The mask has four bits per rate: 11025 in the lowest, then 22050, then 44100. Within each four,
// from the lowest bit, come 8-bit mono, 8-bit stereo, 16-bit mono and 16-bit stereo.
TEST(CaptureRingTest, FormatBitsFollowWhatTheDeviceTakes) {
    FakeAudioBackend all;
    EXPECT_EQ(CaptureFormatBits(all), 0xFFFu);

    FakeAudioBackend only22k;
    for (int rate : {11025, 44100})
        for (int channels : {1, 2})
            for (int bits : {8, 16}) only22k.Unsupport(rate, channels, bits);
    EXPECT_EQ(CaptureFormatBits(only22k), 0x0F0u);

    FakeAudioBackend no16;
    for (int rate : {11025, 22050, 44100})
        for (int channels : {1, 2}) no16.Unsupport(rate, channels, 16);
    // Without 16 bits the two lower bits of each rate remain, 0x3 three times over; 0xCCC masks
    // the 16-bit formats.
    EXPECT_EQ(CaptureFormatBits(no16), 0x333u);
    EXPECT_EQ(CaptureFormatBits(no16) & 0xCCCu, 0u);

    FakeAudioBackend stereoOnly44;
    for (int rate : {11025, 22050}) {
        for (int channels : {1, 2})
            for (int bits : {8, 16}) stereoOnly44.Unsupport(rate, channels, bits);
    }
    stereoOnly44.Unsupport(44100, 1, 8);
    stereoOnly44.Unsupport(44100, 1, 16);
    // Only stereo at 44100 is left: bits 1 and 3 of the top four, which is 0xA.
    EXPECT_EQ(CaptureFormatBits(stereoOnly44), 0xA00u);
}

}  // namespace
}  // namespace pagora
