# Capture, worker, alarm dispatch, sender launch and watchdogs. The threaded unit tests (label
# `threads`) use a fake audio device and also run under ThreadSanitizer: configure a build
# directory with -DPAGORA_TSAN=ON, build pagora_threads_tests and run `ctest -L threads`.
# The live tests need the private PulseAudio server of the `pulse` fixture.

pagora_test(NAME monitor_app_recorder_test SOURCES RecorderTest.cpp LIBS pagora_app LABELS unit threads)
pagora_test(NAME monitor_app_capture_worker_test SOURCES CaptureWorkerTest.cpp LIBS pagora_app LABELS unit threads)
pagora_test(NAME monitor_app_alarm_dispatch_test SOURCES AlarmDispatchTest.cpp LIBS pagora_app LABELS unit threads)
pagora_test(NAME monitor_app_watchdogs_test SOURCES WatchdogsTest.cpp LIBS pagora_app LABELS unit threads)
# systemd's watchdog: the progress check and the pings over a notify socket of the test's own.
pagora_test(NAME monitor_app_service_watchdog_test SOURCES ServiceWatchdogTest.cpp LIBS pagora_app LABELS unit threads)
pagora_test(NAME monitor_app_capture_outage_test SOURCES CaptureOutageTrackerTest.cpp LIBS pagora_app LABELS unit)
pagora_test(NAME monitor_app_recording_alarms_test SOURCES RecordingAlarmsTest.cpp LIBS pagora_app LABELS unit threads)
# The input watch, the district's test alarms and the start line.
pagora_test(NAME monitor_app_watches_test SOURCES InputWatchTest.cpp ExpectedAlarmWatchTest.cpp
  MonitorStartLineTest.cpp AlarmOutputsTapTest.cpp LIBS pagora_app LABELS unit)
pagora_test(NAME monitor_app_plan_check_test SOURCES PlanCheckTest.cpp LIBS pagora_app pagora_test_support LABELS unit)

# A private PulseAudio server for the live tests: tests that set FIXTURES_REQUIRED pulse and
# ENVIRONMENT "${PAGORA_PULSE_ENV}" capture from its null sink's monitor through ALSA's pulse PCM.
set(PAGORA_PULSE_FIXTURE ${PROJECT_SOURCE_DIR}/tests/support/pulse-fixture.sh)
set(PAGORA_PULSE_DIR ${CMAKE_BINARY_DIR}/pulse-fixture)
set(PAGORA_PULSE_ENV
  "PULSE_SERVER=unix:${PAGORA_PULSE_DIR}/runtime/native"
  "PULSE_CLIENTCONFIG=${PAGORA_PULSE_DIR}/client.conf"
  "PAGORA_AUDIO_DEVICE=pulse"
  "PAGORA_PULSE_FIXTURE=${PAGORA_PULSE_FIXTURE}")
add_test(NAME pulse_server_start COMMAND ${PAGORA_PULSE_FIXTURE} start ${PAGORA_PULSE_DIR})
add_test(NAME pulse_server_stop COMMAND ${PAGORA_PULSE_FIXTURE} stop ${PAGORA_PULSE_DIR})
set_tests_properties(pulse_server_start PROPERTIES FIXTURES_SETUP pulse LABELS live)
set_tests_properties(pulse_server_stop PROPERTIES FIXTURES_CLEANUP pulse LABELS live)

pagora_test(NAME monitor_app_capture_live_test SOURCES CaptureLiveTest.cpp LIBS pagora_app pagora_tone_synth
            LABELS live TIMEOUT 120)
set_tests_properties(monitor_app_capture_live_test PROPERTIES FIXTURES_REQUIRED pulse ENVIRONMENT "${PAGORA_PULSE_ENV}")

pagora_test(NAME monitor_app_modem_watch_test SOURCES ModemWatchTest.cpp LIBS pagora_app pagora_test_support LABELS unit threads)
# A real pagosend run while the modem watch looks at the same (fake) modem.
pagora_test(NAME monitor_app_modem_watch_live_test
  SOURCES ModemWatchLiveTest.cpp ${PROJECT_SOURCE_DIR}/tests/sender/app/PagosendRunner.cpp
  LIBS pagora_app pagora_test_support LABELS live TIMEOUT 120)
add_dependencies(monitor_app_modem_watch_live_test pagosend)
target_compile_definitions(monitor_app_modem_watch_live_test PRIVATE
  PAGOSEND_PATH="$<TARGET_FILE:pagosend>")
