"""Simulated matches rendered into the conversations the plugin sends, with the reply to learn.

Each match starts from the built-in system prompt and runs a random string of triggers:
narrated events (with the score kept), lines the player types, and requests that add no
message (an event kind the plugin does not narrate, such as an epic save, or MakeRequest).
Every trigger asks for a reply; the request holds the history as the plugin keeps it (the
system message and the newest messages, at most six), and the reply joins the history when
it comes, now and then only after the next triggers. A sample is one request with the reply
that answers its newest message, never the same line as a reply already in the history.

    python3 conversations.py OUT.jsonl [--samples N] [--seed S] [--with-kinds]

--with-kinds adds each reply's kind (the [kind] of replies.txt it was drawn from), which
evaluate.mjs reads.
"""

import argparse
import json
import random
import re
from pathlib import Path

import plugin_text

CORPUS = Path(__file__).resolve().parent / "corpus"
# Typed lines about this long are drawn as well (the game's chat line): the longest conversations the plugin sends.
LONG_TYPED_CHARACTERS = 120


def read_sections(path):
    """A file of [kind] headings, each followed by its lines; # starts a comment line."""
    sections, kind = {}, None
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        heading = re.fullmatch(r"\[([\w.]+)\]", line)
        if heading:
            kind = heading.group(1)
            sections[kind] = []
        elif kind is None:
            raise ValueError(f"{path.name}: a line before the first heading: {line}")
        else:
            sections[kind].append(line)
    return sections


def standing(human, bot):
    return "ahead" if bot > human else "level" if bot == human else "behind"


class Match:
    def __init__(self, text, replies, typed, rng):
        self.text, self.replies, self.typed, self.rng = text, replies, typed, rng
        self.history = [{"content": text.system_prompt, "role": "system"}]
        self.human = self.bot = 0
        # One match in eight has a player who types a lot, often at length: the longest
        # conversations the plugin's history holds.
        chatty = rng.random() < 1 / 8
        self.typed_share = 0.6 if chatty else 0.21
        self.long_share = 0.7 if chatty else 0.08
        # How often the replies asked for so far are still on their way at the next trigger.
        self.late_share = 0.8 if chatty else 0.12

    def push(self, content, role):
        self.history.append({"content": content, "role": role})
        if len(self.history) > self.text.max_messages:
            del self.history[1]

    def event(self):
        """Narrates one event and returns the reply kind it asks for."""
        rng, text = self.rng, self.text
        name = rng.choices(["Goal", "Demolish", "OwnGoal", "Center", "Save", "FirstTouch", "Clear"],
                           [5, 4, 2, 4, 4, 3, 3])[0]
        if name in text.stat_event:
            self.push(text.stat_event[name], "user")
            return {"FirstTouch": "first_touch", "Clear": "clear"}[name]
        sentence = text.ticker[name]
        by_human = rng.random() < 0.5
        if name == "Goal":
            if by_human:
                self.human += 1
            else:
                self.bot += 1
            content = (sentence.by_human if by_human else sentence.by_bot) + text.score_sentence(self.human, self.bot)
            self.push(content, "user")
            return ("goal_against." if by_human else "goal_for.") + standing(self.human, self.bot)
        self.push(sentence.by_human if by_human else sentence.by_bot, "user")
        side = {"Demolish": ("demo_against", "demo_for"), "OwnGoal": ("own_goal_human", "own_goal_bot"),
                "Center": ("center_human", "center_bot"), "Save": ("save_human", "save_bot")}[name]
        return side[0] if by_human else side[1]

    def typed_line(self):
        """Types one line as SendMessage stores it and returns the reply kind it asks for."""
        rng = self.rng
        if rng.random() < self.long_share:
            return self.push_typed(self.long_line(), "other")
        kind = rng.choice(list(self.typed))
        line = rng.choice(self.typed[kind])
        variant = rng.random()
        if variant < 0.2:
            line = line.upper() if len(line) < 6 else line.capitalize()
        elif variant < 0.35:
            line += rng.choice(["!", "!!", ".", "?", " :)", " haha"])
        return self.push_typed(line, kind)

    def long_line(self):
        """A line of 100 to 160 characters made of what players type."""
        words = []
        every_line = [line for lines in self.typed.values() for line in lines]
        length = LONG_TYPED_CHARACTERS - 20 + self.rng.randrange(60)
        while len(" ".join(words)) < length:
            words.extend(self.rng.choice(every_line).lower().split())
        return " ".join(words)[:length].strip()

    def push_typed(self, line, kind):
        # The command joins its words each after a blank: the stored line starts with one.
        self.push(self.text.typed_prefix + " " + " ".join(line.split()), "user")
        return kind

    def reply_for(self, kind, asked):
        said = {message["content"] for message in asked if message["role"] == "assistant"}
        return self.rng.choice([line for line in self.replies[kind] if line not in said])

    def play(self, triggers):
        """Yields (request messages, reply, reply kind) for each trigger of a match."""
        rng, pending = self.rng, []
        for _ in range(triggers):
            draw = rng.random()
            if draw < 0.07:
                kind = "quiet"
            elif draw < 0.07 + self.typed_share:
                kind = self.typed_line()
            else:
                kind = self.event()
            asked = [dict(message) for message in self.history]
            reply = self.reply_for(kind, asked)
            yield asked, reply, kind
            # Replies come in the order they were asked for.
            pending.append(reply)
            if rng.random() >= self.late_share:
                for late in pending:
                    self.push(late, "assistant")
                pending = []


def generate(samples, seed, with_kinds=False):
    rng = random.Random(seed)
    text = plugin_text.load()
    replies = read_sections(CORPUS / "replies.txt")
    typed = read_sections(CORPUS / "typed.txt")
    out = []
    while len(out) < samples:
        match = Match(text, replies, typed, rng)
        for asked, reply, kind in match.play(rng.randint(1, 24)):
            out.append({"messages": asked, "reply": reply, **({"kind": kind} if with_kinds else {})})
    return out[:samples]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--samples", type=int, default=16000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--with-kinds", action="store_true")
    args = parser.parse_args()
    with open(args.out, "w", encoding="utf-8") as file:
        for sample in generate(args.samples, args.seed, args.with_kinds):
            file.write(json.dumps(sample) + "\n")


if __name__ == "__main__":
    main()
