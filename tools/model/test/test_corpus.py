"""The training conversations: the plugin's own texts, in the shape its history keeps, and replies the bot may say."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import conversations  # noqa: E402
import plugin_text  # noqa: E402

MAX_REPLY_WORDS = 12


class PluginTextTest(unittest.TestCase):
    def test_every_table_of_the_plugin_is_read(self):
        text = plugin_text.load()
        self.assertEqual(len(text.system_prompt), 290)
        self.assertTrue(text.system_prompt.endswith("no more than 12 words long."))
        self.assertEqual(set(text.ticker), {"Goal", "Demolish", "OwnGoal", "Center", "Save"})
        self.assertEqual(set(text.stat_event), {"FirstTouch", "Clear"})
        self.assertTrue(text.ticker["Goal"].with_score and text.ticker["Goal"].by_human.endswith("! "))
        self.assertEqual(text.score_sentence(2, 1), "The score is now: Human 2 - AI 1")
        self.assertEqual(text.typed_prefix, "Your opponent said: ")
        self.assertEqual(text.max_messages, 6)


class CorpusTest(unittest.TestCase):
    def test_reply_lines_are_short_plain_and_cover_every_kind_asked_for(self):
        replies = conversations.read_sections(conversations.CORPUS / "replies.txt")
        typed = conversations.read_sections(conversations.CORPUS / "typed.txt")
        for kind, lines in replies.items():
            self.assertGreaterEqual(len(lines), 2, kind)
            for line in lines:
                self.assertLessEqual(len(line.split()), MAX_REPLY_WORDS, line)
                self.assertTrue(line.isascii() and '"' not in line, line)
        self.assertLessEqual(set(typed), set(replies))
        asked = {sample["kind"] for sample in conversations.generate(3000, seed=5, with_kinds=True)}
        self.assertEqual(asked, set(replies))


class ConversationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = plugin_text.load()
        cls.samples = conversations.generate(3000, seed=3)

    def test_each_request_is_the_plugins_history(self):
        sentences = {self.text.stat_event[name] for name in self.text.stat_event}
        for row in self.text.ticker.values():
            sentences |= {row.by_human, row.by_bot}
        for sample in self.samples:
            messages = sample["messages"]
            self.assertLessEqual(len(messages), self.text.max_messages)
            self.assertEqual(messages[0], {"content": self.text.system_prompt, "role": "system"})
            for message in messages[1:]:
                content = message["content"]
                if message["role"] == "assistant":
                    continue
                self.assertEqual(message["role"], "user")
                if content.startswith(self.text.typed_prefix):
                    self.assertTrue(content.startswith(self.text.typed_prefix + " "), content)
                elif content.startswith(("Your human opponent just scored", "You just scored")):
                    self.assertRegex(content, r"! The score is now: Human \d+ - AI \d+$")
                else:
                    self.assertIn(content, sentences)

    def test_a_reply_is_never_one_the_history_holds(self):
        for sample in self.samples:
            said = [m["content"] for m in sample["messages"] if m["role"] == "assistant"]
            self.assertNotIn(sample["reply"], said)

    def test_some_replies_land_after_the_next_event(self):
        late = [s for s in self.samples if len(s["messages"]) > 2
                and [m["role"] for m in s["messages"][-2:]] == ["user", "user"]]
        self.assertGreater(len(late), 0)

    def test_the_same_seed_gives_the_same_conversations(self):
        self.assertEqual(conversations.generate(200, seed=3), self.samples[:200])


if __name__ == "__main__":
    unittest.main()
