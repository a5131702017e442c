#pragma once
// Every mistake of one configuration file, gathered so that the operator sees them all at once
// instead of one per attempt.

#include <string>
#include <vector>

namespace pagora {

class ConfigProblems {
public:
    // One sentence (naming file and line already) about the entry `key` ("loop.2.tones",
    // "group.0.person.3", "detector.hits_per_tone"; see AdminSource), found at `line` (0: none).
    void Add(const std::string& key, int line, const std::string& sentence);
    // Marks `key` as not judged further without a sentence of its own (its sentence was said
    // about a part of it).
    void Cover(const std::string& key) { mCovered.push_back(key); }
    bool Empty() const { return mProblems.empty(); }
    std::size_t Count() const { return mProblems.size(); }
    // True when `key` or an entry it belongs to already has a problem: the rules pass over a
    // value that could not be read instead of judging its stand-in.
    bool Covers(const std::string& key) const;
    // The sentences in the order of their lines.
    std::vector<std::string> Sentences() const;
    // One AdminError listing every sentence, one per line; with more than one, a last line
    // says how many there are and `closing` (e.g. "es wurde nichts geschrieben"). Nothing
    // happens when there is no problem.
    void ThrowIfAny(const std::string& sourceName, const std::string& closing) const;

private:
    struct Problem {
        std::string key;
        int line = 0;
        std::string sentence;
    };
    std::vector<Problem> mProblems;
    std::vector<std::string> mCovered;
};

}  // namespace pagora
