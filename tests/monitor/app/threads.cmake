# Capture, worker, alarm dispatch, sender launch and watchdogs. The unit tests use a fake audio
# device and run under ThreadSanitizer too: configure with -DPAGORA_TSAN=ON and run
# `ctest -L unit -R 'Recorder|CaptureWorker|AlarmDispatch|SenderProcess|Watchdog'`.
# The live tests need the private PulseAudio server of the `pulse` fixture.

pagora_test(NAME RecorderTest SOURCES RecorderTest.cpp LIBS pagora_app LABELS unit)
pagora_test(NAME CaptureWorkerTest SOURCES CaptureWorkerTest.cpp LIBS pagora_app LABELS unit)
pagora_test(NAME SenderProcessTest SOURCES SenderProcessTest.cpp LIBS pagora_app LABELS unit)
pagora_test(NAME AlarmDispatchTest SOURCES AlarmDispatchTest.cpp LIBS pagora_app LABELS unit)
pagora_test(NAME WatchdogsTest SOURCES WatchdogsTest.cpp LIBS pagora_app LABELS unit)
