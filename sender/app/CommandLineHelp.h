#pragma once
// What `pagosend --help` prints; the manual page is made from it at build time.

namespace pagora {

inline constexpr char kSenderHelp[] =
    "Aufruf: pagosend SCHLEIFE [RUFNUMMER]\n"
    "       pagosend --help | --version\n"
    "\n"
    "Der Sender von Pagora: ein Lauf je Alarmierung. Der Monitor startet ihn mit dem\n"
    "verschlüsselten Namen der Schleife (bei einer Test-SMS mit der verschlüsselten\n"
    "Testkennung und der Rufnummer). pagosend liest den Alarmplan SMSConfig2.dat, entscheidet,\n"
    "welche Gruppen zum Zeitpunkt der Alarmierung fällig sind, verschickt ihre SMS über alle\n"
    "GSM-Modems aus com_device zugleich und schreibt ein\n"
    "Sendeprotokoll ins Verzeichnis des Programms. Von Hand: pagora-admin alarm SCHLEIFE oder\n"
    "pagora-admin test-sms RUFNUMMER.\n"
    "\n"
    "Optionen (nur als einziges Argument):\n"
    "  --help       diese Hilfe zeigen und beenden\n"
    "  --version    die Version zeigen und beenden\n"
    "\n"
    "Umgebung:\n"
    "  PAGORA_COM_DEVICE     serielle Geräte der GSM-Modems, mehrere durch Kommas getrennt;\n"
    "                        %d steht für die Portnummer (gilt, wenn kein Monitor\n"
    "                        Einstellungen übergibt)\n"
    "  PAGORA_ALARM_TIME     Zeitpunkt der Alarmierung (Sekunden seit 1970; sonst: jetzt)\n"
    "  PAGORA_RUN_LIMIT_MS   Frist des Laufs in Millisekunden (sonst aus dem Alarmplan)\n"
    "  PAGORA_SENDER_HIDDEN  1: ohne Hauptfenster (so startet ihn der Monitor)\n"
    "\n"
    "Einrichtung und Betrieb: /usr/share/doc/pagora/Betriebshandbuch.md\n";

}  // namespace pagora
