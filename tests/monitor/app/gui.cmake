# The real monitor as a child process, for the process tests here and the system tests; the main
# window's layout checks, for the window test and the one on a screen. Each compiled once.
add_library(pagora_monitor_process STATIC MonitorProcess.cpp)
target_include_directories(pagora_monitor_process PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pagora_monitor_process PUBLIC pagora_common pagora_tone_synth pagora_test_support)
add_library(pagora_main_window_layout STATIC MainWindowLayout.cpp)
target_link_libraries(pagora_main_window_layout PUBLIC pagora_app GTest::gtest)
# Window, views and the monitor program.
pagora_test(NAME monitor_app_view_test SOURCES ViewTest.cpp LIBS pagora_app LABELS unit)
set_tests_properties(monitor_app_view_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
pagora_test(NAME monitor_app_window_test SOURCES WindowTest.cpp LIBS pagora_main_window_layout LABELS unit)
set_tests_properties(monitor_app_window_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The real program, headless. The live cases need a private sound server of their own.
set(_monitor_pulse ${CMAKE_CURRENT_BINARY_DIR}/monitor-pulse)
pagora_test(NAME monitor_app_process_test SOURCES MonitorProcessTest.cpp
            LIBS pagora_core pagora_monitor_process LABELS live TIMEOUT 180)
target_compile_definitions(monitor_app_process_test PRIVATE PAGORA_PROGRAM="$<TARGET_FILE:pagora>")
add_dependencies(monitor_app_process_test pagora)
add_test(NAME monitor_pulse_server_start
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/pulse-fixture.sh start ${_monitor_pulse})
add_test(NAME monitor_pulse_server_stop
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/pulse-fixture.sh stop ${_monitor_pulse})
set_tests_properties(monitor_pulse_server_start PROPERTIES FIXTURES_SETUP monitor_pulse LABELS live)
set_tests_properties(monitor_pulse_server_stop PROPERTIES FIXTURES_CLEANUP monitor_pulse LABELS live)
# Both play into the one null sink, so each monitor would hear the other's tones: one at a time.
set_tests_properties(monitor_app_process_test PROPERTIES FIXTURES_REQUIRED monitor_pulse
                     RESOURCE_LOCK monitor_pulse ENVIRONMENT "MONITOR_PULSE_DIR=${_monitor_pulse}")

# The window on an X display (Xvfb) with real capture from the private sound server.
# Built like the others but run under xvfb-run, so it gets a display of its own.
add_executable(monitor_app_window_on_screen_test WindowOnScreenTest.cpp)
target_include_directories(monitor_app_window_on_screen_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(monitor_app_window_on_screen_test PRIVATE pagora_main_window_layout pagora_monitor_process
                      GTest::gtest GTest::gtest_main)
add_test(NAME monitor_app_window_on_screen_test
         COMMAND xvfb-run -a -s "-screen 0 1024x768x24" $<TARGET_FILE:monitor_app_window_on_screen_test>)
target_compile_definitions(monitor_app_window_on_screen_test PRIVATE PAGORA_PROGRAM="$<TARGET_FILE:pagora>")
add_dependencies(monitor_app_window_on_screen_test pagora)
pagora_test_labels(monitor_app_window_on_screen_test live)
set_tests_properties(monitor_app_window_on_screen_test PROPERTIES
  LABELS live TIMEOUT 180 FIXTURES_REQUIRED monitor_pulse RESOURCE_LOCK monitor_pulse
  ENVIRONMENT "MONITOR_PULSE_DIR=${_monitor_pulse};QT_QPA_PLATFORM=xcb;PAGORA_AUDIO_DEVICE=pulse;PULSE_SERVER=unix:${_monitor_pulse}/runtime/native;PULSE_CLIENTCONFIG=${_monitor_pulse}/client.conf;PULSE_RUNTIME_PATH=${_monitor_pulse}/runtime")
