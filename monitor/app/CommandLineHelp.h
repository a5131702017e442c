/*
 * Holds the German help text as one constant, kept in a header so that the program and the build
 * step share the same wording.
 */
#pragma once
// What `pagora --help` prints; the manual page is made from it at build time.

namespace pagora {

// The adjacent literals join into one string, so each line needs its own \n. The text contains a
// literal %d and must be printed as data, not used as a printf format. Defaults such as the 60
// seconds are plain words here and do not follow a change in the code that applies them.
inline constexpr char kMonitorHelp[] =
    "Aufruf: pagora [--help | --version]\n"
    "\n"
    "Der Alarmmonitor von Pagora: hört den Funkmeldeempfänger über die Soundkarte ab, erkennt\n"
    "die Tonfolgen der Schleifen aus SMSConfig1.dat, schreibt jede Alarmierung nach\n"
    "PagoraLog.txt und lässt pagosend die fälligen Gruppen per SMS alarmieren. Konfiguration\n"
    "und Protokolle liegen im Datenverzeichnis: im Paket /opt/pagora, aus einem\n"
    "Build-Verzeichnis gestartet neben dem Programm. Ein zweiter Monitor derselben\n"
    "Installation startet nicht.\n"
    "\n"
    "Optionen:\n"
    "  --help       diese Hilfe zeigen und beenden\n"
    "  --version    die Version zeigen und beenden\n"
    "\n"
    "Umgebung:\n"
    "  PAGORA_AUDIO_DEVICE  ALSA-Aufnahmegerät (Vorgabe: default)\n"
    "  PAGORA_COM_DEVICE    serielles Gerät des GSM-Modems; %d steht für die Portnummer\n"
    "  PAGORA_CAPTURE_FAULT_SECONDS\n"
    "                       Sekunden ohne Aufnahme bis zum Störungsbefehl (Vorgabe: 60)\n"
    "  PAGORA_MODEM_WATCH_START_SECONDS\n"
    "                       Sekunden nach dem Start bis die Modemwache die Modems\n"
    "                       erstmals fragt und hält (Vorgabe: 60)\n"
    "  QT_QPA_PLATFORM      offscreen: ohne Fenster, Meldungen auf die Standardfehlerausgabe\n"
    "\n"
    "Einrichtung und Betrieb: /usr/share/doc/pagora/Betriebshandbuch.md\n";

}  // namespace pagora
