#!/usr/bin/env python3
"""Writes the long sample thread (1,024 posts of a diary thread) in the thread
text format, UTF-8. Deterministic: the same output on every run.

usage: make_long_thread.py OUT.txt
"""
import datetime
import random
import sys

POSTS = 1024
THREAD_KEY = "1767225602"
TITLE = "【長期】毎日ひとこと日記スレ 一冊目"
WEEKDAYS = "月火水木金土日"
ID_CHARS = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ0123456789+/"

NAMES = ["名無しさん"] * 12 + [
    "日記係 </b>◆Nikki/k3Pq <b>",
    "ねこ好き",
    "早起き </b>◆Asa/6ji.Ok <b>",
    "Diary bot",
    "ｼﾞｮｷﾞﾝｸﾞ部",
]
MAILS = ["", "", "sage", "sage", "sage", "age"]
WEATHER = ["晴れ", "くもり", "雨", "雪", "風が強い", "快晴", "にわか雨", "霧"]
OPENERS = [
    "今日は{w}。", "{w}だった。", "朝から{w}。", "一日中{w}。", "夕方から{w}。",
]
EVENTS = [
    "駅まで歩いた", "パンを焼いた", "部屋の掃除をした", "図書館で本を三冊借りた",
    "ラーメンを食べた", "洗濯物が乾かなかった", "猫が膝に乗ってきた&hearts;",
    "久しぶりに友達と電話した", "自転車のタイヤに空気を入れた", "早く寝る",
    "映画を一本見た", "カレーを作りすぎた", "散歩中に虹を見た", "新しい靴をおろした",
    "ｺｰﾋｰ ｦ ﾉﾐｽｷﾞﾀ", "①洗濯 ②買い物 ③昼寝、全部できた", "体重が 0.5 ㎏ 減った",
    "went for a 5 km run", "fixed a bug that took three days", "read two chapters",
]
REPLIES = [
    "わかる", "おつかれ", "それいいね", "うらやましい", "こっちも{w}だった",
    "自分もやった", "ｗｗｗ", "えらい", "nice", "same here",
]


def anchor(first, last=None):
    target = str(first) if last is None else "%d-%d" % (first, last)
    return '<a href="../test/read.cgi/vorn/%s/%s" target="_blank">&gt;&gt;%s</a>' % (
        THREAD_KEY, target, target)


def body(number, rnd):
    lines = []
    if number > 1 and rnd.random() < 0.35:
        first = rnd.randint(max(1, number - 40), number - 1)
        if rnd.random() < 0.15 and first + 3 < number:
            lines.append(anchor(first, first + 3))
        else:
            lines.append(anchor(first))
        lines[-1] += " " + rnd.choice(REPLIES).format(w=rnd.choice(WEATHER))
    lines.append(rnd.choice(OPENERS).format(w=rnd.choice(WEATHER)))
    for _ in range(rnd.randint(1, 3)):
        lines.append(rnd.choice(EVENTS))
    if number % 100 == 0:
        lines.append("%d レス到達。ここまで読んだ人は End キーで一番下へどうぞ" % number)
    return "<br>".join(lines)


def first_post():
    return "<br>".join([
        "毎日ひとことだけ日記を書くスレです。",
        "千レスを超える長いスレなので、PageDown / End / テンキーでスクロールしてみてください。",
        "安価にマウスを乗せて一秒待つと、そのレスがポップアップで出ます。",
        "最後のほうには " + anchor(POSTS + 100) + " のような、まだ無いレスへの安価もあります。",
    ])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_long_thread.py OUT.txt")
    rnd = random.Random(3)
    time = datetime.datetime(2024, 1, 1, 7, 0, 0)
    out = []
    for number in range(1, POSTS + 1):
        name = "日記係 </b>◆Nikki/k3Pq <b>" if number == 1 else rnd.choice(NAMES)
        mail = "" if number == 1 else rnd.choice(MAILS)
        time += datetime.timedelta(minutes=rnd.randint(30, 1500), seconds=rnd.randint(0, 59))
        poster_id = "".join(rnd.choice(ID_CHARS) for _ in range(8))
        date = "%04d/%02d/%02d(%s) %02d:%02d:%02d.%02d ID:%s" % (
            time.year, time.month, time.day, WEEKDAYS[time.weekday()],
            time.hour, time.minute, time.second, rnd.randint(0, 99), poster_id)
        text = first_post() if number == 1 else body(number, rnd)
        if number == POSTS:
            text = anchor(POSTS + 1) + " は君に任せた。" + anchor(1) + " に戻る人はクリックで一番上へ"
        out.append("<>".join([name, mail, date, text, TITLE if number == 1 else ""]))
    data = "\n".join(out) + "\n"
    data.encode("cp932")  # every character must exist in the thread files' code page
    with open(sys.argv[1], "w", encoding="utf-8", newline="") as f:
        f.write(data)


if __name__ == "__main__":
    main()
