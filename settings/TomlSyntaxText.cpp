// The TOML parser's complaints in the operator's words. The parser speaks English and about its
// own states ("parsing table header"); the operator needs to know what to type instead. The
// common mistakes get their own sentence; the rest a sentence that says where to look.

#include "settings/TomlSyntaxText.h"

namespace pagora {

namespace {

// A plain search for a part of the text, case included: an entry matches only while it is spelled
// exactly as the parser spells it. A complaint reworded by the parser falls through to a later,
// more general sentence.
bool Has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The name the parser quotes after `after` ("... existing table 'detector'"); empty when none.
std::string QuotedAfter(std::string_view text, std::string_view after) {
    // `after` sets where the search for the quotes begins, so a quoted word earlier in the
    // complaint is not taken for the name. For "cannot redefine existing table 'detector'" and
    // "existing table" the result is detector, without its quotes.
    const std::size_t at = text.find(after);
    if (at == std::string_view::npos) return {};
    const std::size_t open = text.find('\'', at + after.size());
    if (open == std::string_view::npos) return {};
    const std::size_t close = text.find('\'', open + 1);
    // A quote that never closes gives no name rather than the rest of the complaint.
    if (close == std::string_view::npos) return {};
    return std::string(text.substr(open + 1, close - open - 1));
}

// Both views point at string literals, which live as long as the program, so the table needs no
// storage of its own. An entry whose words are contained in another's must stand after it, or the
// longer one is never reached.
struct Wording {
    std::string_view part;  // the parser's words
    std::string_view sentence;
};

// Checked in this order; the first whose words the complaint holds gives the sentence.
constexpr Wording kWordings[] = {
    {"leading zeroes are prohibited",
     "eine Zahl beginnt mit 0; eine Telefonnummer gehört in Anführungszeichen "
     "(number1 = \"0170 1234567\")"},
    {"invalid utf-8",
     "die Datei ist nicht in UTF-8 gespeichert; bitte im Editor als UTF-8 speichern (Umlaute "
     "wie ä sind sonst unlesbar)"},
    {"unknown escape sequence",
     "ein \\ in einem Text in \"…\" leitet ein Sonderzeichen ein; einen Pfad in einfache "
     "Anführungszeichen setzen ('C:\\pagora') oder \\\\ schreiben"},
    {"parsing string",
     "ein Text endet nicht in derselben Zeile: das schließende Anführungszeichen \" fehlt"},
    {"parsing literal string",
     "ein Text endet nicht in derselben Zeile: das schließende Anführungszeichen ' fehlt"},
    {"expected '='", "nach dem Schlüssel fehlt '=' (name = \"Nord\")"},
    {"expected 'nan'",
     "ein Text steht ohne Anführungszeichen; Texte gehören in \"…\" (name = \"Nord\")"},
    {"expected 'inf'",
     "ein Text steht ohne Anführungszeichen; Texte gehören in \"…\" (name = \"Nord\")"},
    {"could not determine value type",
     "dieser Wert ist weder Zahl noch Text, true/false, Uhrzeit oder Liste; Texte gehören in "
     "Anführungszeichen (name = \"Nord\")"},
    {"parsing boolean", "ja/nein schreibt sich true oder false, klein und ohne Anführungszeichen"},
    {"parsing time",
     "eine Uhrzeit ist unvollständig: zwei Ziffern je Stelle und mit Sekunden (06:00:00)"},
    {"parsing date",
     "ein Datum ist falsch oder unvollständig: wie 2026-01-01T00:00:00, mit Monat 1 bis 12 und "
     "einem Tag, den es in dem Monat gibt"},
    {"is not representable in 64 bits", "die Zahl ist zu groß"},
    {"parsing array",
     "eine Liste [ … ] ist nicht geschlossen oder hat ein Komma zu viel ([1060, 1160, 1270])"},
    {"parsing inline table", "eine Tabelle { … } ist nicht geschlossen"},
    {"expected keys, tables, whitespace or comments",
     "hier erwartet die Datei einen Schlüssel aus Buchstaben ohne Umlaute, Ziffern, _ und -, "
     "eine Überschrift wie [detector] oder einen Kommentar mit #"},
};

}  // namespace

// Goes from the narrow complaints to the broad ones and returns at the first match, so the order
// of the tests is part of the result. The checks that need a quoted name or two parts at once come
// first, then the table, then the catch-all sentences.
std::string TomlSyntaxSentence(std::string_view description) {
    // Names the parser quotes: a table or a key written twice.
    if (Has(description, "cannot redefine existing table") && Has(description, "array-of-tables")) {
        // Both kinds of complaint hold "existing table"; the test for "array-of-tables" has to
        // come before the plain one, or a mix of [loop] and [[loop]] would be reported as a table
        // written twice.
        const std::string name = QuotedAfter(description, "existing table");
        return "'" + name + "' steht einmal als [" + name + "] und einmal als [[" + name +
               "]]; Schleifen und Gruppen schreiben sich immer mit doppelten Klammern: [[" + name +
               "]]";
    }
    if (Has(description, "cannot redefine existing table")) {
        const std::string name = QuotedAfter(description, "existing table");
        return "die Tabelle [" + name +
               "] steht zweimal in der Datei; bitte zu einer zusammenfassen";
    }
    // These words are also the start of the two table complaints above, so only a repeated key or
    // the like may still arrive here.
    if (Has(description, "cannot redefine existing")) {
        const std::string name = QuotedAfter(description, "cannot redefine existing");
        // Without a quoted name the sentence does without one, instead of showing the operator an
        // empty pair of quotes.
        if (!name.empty()) {
            return "'" + name +
                   "' steht zweimal in derselben Tabelle; bitte einen der beiden "
                   "Einträge streichen";
        }
        return "ein Schlüssel steht zweimal in derselben Tabelle; bitte einen streichen";
    }
    // Both parts are required: a missing ']' alone can also concern a list, which has its own
    // sentence in the table.
    if (Has(description, "header") && Has(description, "expected ']'")) {
        return "eine Überschrift ist nicht geschlossen: [detector] oder [[loop]]";
    }
    // Must precede the general test below, whose words this complaint contains too. A value such
    // as 10,5 ends up here: the parser takes 10 as the whole value and stumbles over the comma.
    if (Has(description, "expected a comment or whitespace, saw ','")) {
        return "nach dem Wert steht ein Komma; Dezimalzahlen gibt es hier nicht, und mehrere Werte "
               "gehören in eine Liste [ … ]";
    }
    if (Has(description, "expected a comment or whitespace")) {
        return "nach dem Wert steht noch etwas; ein Wert je Zeile, Texte in Anführungszeichen, "
               "Kommentare nach #";
    }
    for (const Wording& wording : kWordings) {
        if (Has(description, wording.part)) return std::string(wording.sentence);
    }
    // Asked only after the table, because an unclosed text or list may also run into the end of
    // the file, and the sentence naming the open bracket or quote helps more.
    if (Has(description, "end-of-file")) return "die Datei endet mitten in einem Eintrag";
    // The last resort, so that the operator gets a sentence for every complaint, known or not.
    return "die Zeile ist kein gültiges TOML; bitte Anführungszeichen, Klammern und '=' prüfen";
}

}  // namespace pagora
