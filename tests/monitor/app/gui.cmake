# Window, views and the monitor program.
pagora_test(NAME ViewTest SOURCES ViewTest.cpp LIBS pagora_app LABELS unit)
set_tests_properties(ViewTest PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
pagora_test(NAME WindowTest SOURCES WindowTest.cpp LIBS pagora_app LABELS unit)
set_tests_properties(WindowTest PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
