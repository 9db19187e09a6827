"""The texts the plugin sends, read from its own sources so that they live in one place.

The training conversations must hold the plugin's sentences word for word: the built-in
system prompt, each narration sentence, the prefix of a typed line and the size of the
rolling history. Each is read from the C++ table or constant that defines it; a source
whose shape changed fails here with the name of what was not found.

    python3 plugin_text.py      prints them as JSON (the model server's tests read them so)
"""

import dataclasses
import json
import re
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# A C++ string literal without escapes other than \" and \\ (the plugin's texts have none).
_LITERAL = r'"((?:[^"\\]|\\.)*)"'


def _source(relative):
    return (ROOT / relative).read_text(encoding="utf-8")


def _unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def _block(text, name, where):
    """The text between the braces of the array definition `name[] = {...};`."""
    found = re.search(re.escape(name) + r"\[\]\s*=\s*\{(.*?)\n\};", text, re.S)
    if not found:
        raise LookupError(f"{where}: no table {name}")
    return found.group(1)


@dataclass(frozen=True)
class TickerSentence:
    event: str
    by_human: str
    by_bot: str
    with_score: bool


@dataclass(frozen=True)
class PluginText:
    system_prompt: str
    ticker: dict          # event name -> TickerSentence
    stat_event: dict      # event name -> sentence (told as the human's deed, whoever earned it)
    score_format: str     # "The score is now: Human {} - AI {}"
    typed_prefix: str     # "Your opponent said: "
    max_messages: int     # the system message and the newest messages after it

    def score_sentence(self, human, bot):
        return self.score_format.replace("{}", str(human), 1).replace("{}", str(bot), 1)


def _system_prompt():
    where = "plugin/Quiplark.cpp"
    return "".join(_unescape(s) for s in re.findall(_LITERAL, _block(_source(where), "kBuiltinSentences", where)))


def _ticker():
    where = "narration/stat_ticker.cpp"
    text = _source(where)
    rows = re.findall(r"\{" + r",\s*".join([_LITERAL] * 3) + r",\s*Extra::(\w+)\}", _block(text, "kTickerSentences", where))
    if not rows:
        raise LookupError(f"{where}: kTickerSentences has no rows")
    sentences = {event: TickerSentence(event, _unescape(human), _unescape(bot), extra == "kScoreSentence")
                 for event, human, bot, extra in rows}
    score = re.search(r'fmt::format\(\s*"(The score is now:[^"]*)"', text)
    if not score:
        raise LookupError(f"{where}: no score sentence")
    return sentences, score.group(1)


def _stat_event():
    where = "narration/stat_event.cpp"
    rows = re.findall(r"\{" + r",\s*".join([_LITERAL] * 3) + r"\}", _block(_source(where), "kStatEventSentences", where))
    if not rows:
        raise LookupError(f"{where}: kStatEventSentences has no rows")
    return {event: _unescape(content) for event, _log, content in rows}


def _typed_prefix():
    where = "commands/commands.cpp"
    found = re.search(r'pushHistoryMessage\(' + _LITERAL + r'\s*\+\s*text', _source(where))
    if not found:
        raise LookupError(f"{where}: no prefix of a typed line")
    return _unescape(found.group(1))


def _max_messages():
    where = "conversation/history_store.cpp"
    found = re.search(r"kMaxMessages\s*=\s*(\d+)", _source(where))
    if not found:
        raise LookupError(f"{where}: no kMaxMessages")
    return int(found.group(1))


def load():
    ticker, score_format = _ticker()
    return PluginText(_system_prompt(), ticker, _stat_event(), score_format, _typed_prefix(), _max_messages())


def as_json(text):
    """The texts as JSON, for the model server's tests: {system_prompt, ticker: {event: {by_human,
    by_bot, with_score}}, stat_event, score_format, typed_prefix, max_messages}."""
    return json.dumps(dataclasses.asdict(text), indent=2)


if __name__ == "__main__":
    print(as_json(load()))
