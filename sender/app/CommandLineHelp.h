/*
 * Holds the German help text of the sender as one compile-time string, covering the call, the run,
 * the options and the environment variables.
 */
#pragma once
// What `pagosend --help` prints; the manual page is made from it at build time.

namespace pagora {

// The adjacent literals join into a single zero-terminated array, so every line needs its own \n
// and the indentation is made of blanks inside the quotes. The text contains "%d" as plain words;
// print it as data, not as a printf format, or that would be taken for a conversion. What it says
// about the arguments and variables has to follow SenderProgram: a second argument wins over
// PAGORA_TEST_NUMBER, and only the exact value "1" of PAGORA_SENDER_HIDDEN hides the window.
inline constexpr char kSenderHelp[] =
    "Aufruf: pagosend SCHLEIFE [RUFNUMMER]\n"
    "       pagosend --help | --version\n"
    "\n"
    "Der Sender von Pagora: ein Lauf je Alarmierung. Der Monitor startet ihn mit dem\n"
    "verschlüsselten Namen der Schleife, bei einer Test-SMS mit der verschlüsselten\n"
    "Testkennung; die Rufnummer übergibt er dann in PAGORA_TEST_NUMBER, nicht in der\n"
    "Befehlszeile, die jeder Benutzer des Rechners lesen kann. Eine von Hand als zweites\n"
    "Argument eingegebene RUFNUMMER gilt ebenso und hat Vorrang.\n"
    "\n"
    "pagosend liest den Alarmplan SMSConfig2.dat, entscheidet, welche Gruppen zum Zeitpunkt\n"
    "der Alarmierung fällig sind, verschickt ihre SMS über alle GSM-Modems aus com_device\n"
    "zugleich und schreibt ein Sendeprotokoll ins Datenverzeichnis (im Paket /opt/pagora, aus\n"
    "einem Build-Verzeichnis gestartet neben dem Programm), benannt nach dem Start des Laufs\n"
    "(JJJJ-MM-TT-hh-mm-ss.log; gibt es die Datei schon, -2.log, -3.log usw.).\n"
    "Zu Beginn nennt er es mit der Zeile \"pagosend: Sendeprotokoll NAME\" auf der\n"
    "Standardfehlerausgabe. Jede Zeile steht auf dem Datenträger, bevor die nächste SMS\n"
    "hinausgeht. Von Hand: pagora-admin alarm SCHLEIFE oder pagora-admin test-sms RUFNUMMER.\n"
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
    "  PAGORA_TEST_NUMBER    Rufnummer einer Test-SMS (so übergeben sie Monitor und\n"
    "                        pagora-admin test-sms)\n"
    "\n"
    "Einrichtung und Betrieb: /usr/share/doc/pagora/Betriebshandbuch.md\n";

}  // namespace pagora
