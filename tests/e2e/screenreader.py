#!/usr/bin/python3
'''What a screen reader gets from the running program, through AT-SPI (the accessibility bus of
the test's session bus): reads the program's accessible tree, presses its buttons through
their actions and listens to the events a screen reader listens to.

  screenreader.py

Prints what it checks and ends with status 0, or with a line "FAIL: ..." and status 1.
'''

import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

PICKERS = ['変更後の年', '変更後の月', '変更後の日', '変更後の時', '変更後の分']
UNITS = ['年', '月', '日', '時', '分']
# The caption of each picker's row, which labels every picker of the row.
ROWS = ['変更の日付設定'] * 3 + ['変更の時刻設定'] * 2


def fail(text):
    print('FAIL: ' + text, flush=True)
    sys.exit(1)


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def program():
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == 'Jikuvane' and app.get_child_count() > 0:
                return app
        time.sleep(0.2)
    fail('the program is not on the accessibility bus')


def targets(node, relation):
    names = []
    for r in node.get_relation_set():
        if r.get_relation_type() == relation:
            names += [r.get_target(i).get_name() for i in range(r.get_n_targets())]
    return names


def run_loop(ms):
    loop = GLib.MainLoop()
    GLib.timeout_add(ms, loop.quit)
    loop.run()


def main():
    app = program()
    nodes = list(walk(app))
    by_role = {}
    for n in nodes:
        by_role.setdefault(n.get_role_name(), []).append(n)

    # Each picker: the text field that takes the focus carries the picker's name, and the
    # unit beside the picker and the caption of its row label it.
    combos = by_role.get('combo box', [])
    if len(combos) != 5:
        fail('%d combo boxes, not 5' % len(combos))
    for combo, name, unit, caption in zip(combos, PICKERS, UNITS, ROWS):
        texts = [c for c in walk(combo) if c.get_role_name() == 'text']
        if len(texts) != 1:
            fail('picker %s: %d text fields' % (name, len(texts)))
        field = texts[0]
        field.grab_focus()
        deadline = time.monotonic() + 3
        while not field.get_state_set().contains(Atspi.StateType.FOCUSED):
            if time.monotonic() > deadline:
                fail('picker %s: its text field does not take the focus' % name)
            run_loop(50)
        if field.get_name() != name:
            fail('the focused field is named %r, not %r' % (field.get_name(), name))
        labels = targets(combo, Atspi.RelationType.LABELLED_BY)
        for label in (unit, caption):
            if label not in labels:
                fail('picker %s is labelled by %s, not by %s' % (name, labels, label))
        print('  focused: %r (%s), labelled by %s' % (field.get_name(), combo.get_name(), labels))

    # Each caption says which pickers it labels: those of its row.
    captions = {n.get_name(): n for n in by_role.get('label', []) if n.get_name() in ROWS}
    for caption in sorted(set(ROWS)):
        if caption not in captions:
            fail('no caption %s' % caption)
        # A picker's own name over AT-SPI is its text: the targets are told by the object.
        labelled = [r.get_target(i) for r in captions[caption].get_relation_set()
                    if r.get_relation_type() == Atspi.RelationType.LABEL_FOR
                    for i in range(r.get_n_targets())]
        row = [combo for combo, c in zip(combos, ROWS) if c == caption]
        if labelled != row:
            fail('caption %s labels %s, not the pickers of its row %s' % (
                caption, [(t.get_role_name(), t.get_name()) for t in labelled],
                [name for name, c in zip(PICKERS, ROWS) if c == caption]))
        print('  caption %s labels %s' % (
            caption, [name for name, c in zip(PICKERS, ROWS) if c == caption]))

    buttons = {b.get_name(): b for b in by_role.get('push button', [])}
    if '変更' not in buttons:
        fail('no button 変更: %s' % list(buttons))
    travel = buttons['変更']
    clock = [n for n in by_role.get('label', [])
             if 'コンピューターの時計' in (n.get_description() or '')]
    if len(clock) != 1:
        fail('no clock label')
    clock = clock[0]

    events = []

    def heard(event):
        events.append((event.type, event.source.get_role_name(), event.source.get_name(),
                       event.source.get_description()))

    listener = Atspi.EventListener.new(heard)
    for kind in ('object:property-change:accessible-name',
                 'object:property-change:accessible-description', 'object:text-changed',
                 'object:state-changed'):
        listener.register(kind)

    def press(button, then):
        del events[:]
        button.do_action(0)
        deadline = time.monotonic() + 5
        while button.get_name() != then:
            if time.monotonic() > deadline:
                fail('after the press the button is named %r, not %r' % (button.get_name(), then))
            run_loop(100)
        run_loop(300)
        named = [e for e in events if e[0] == 'object:property-change:accessible-name' and
                 e[1] == 'push button' and e[2] == then]
        if not named:
            fail('no name change of the button to %r announced: %s' % (then, events[:20]))

    # 変更: the button's new name is announced, and the clock's description says it is away.
    press(travel, '元に戻す')
    if '変更中' not in clock.get_description():
        fail('away, the clock label says %r' % clock.get_description())
    if not any(e[0] == 'object:property-change:accessible-description' and '変更中' in e[3]
               for e in events):
        fail('the clock being away is not announced: %s' % events[:20])
    print('  pressed: the button announced as %r; the clock: %r' %
          (travel.get_name(), clock.get_description()))

    # Away, nothing pressed: the two live labels change once a second, no more.
    del events[:]
    run_loop(3000)
    live = [e for e in events if e[1] == 'label']
    print('  3 s away: %d events of the labels, %d in all' % (len(live), len(events)))
    if not live:
        fail('the live labels send no events')
    if len(events) > 30:
        fail('a flood of %d events in 3 s: %s' % (len(events), events[:10]))

    # 元に戻す: home again, and said so.
    press(travel, '変更')
    if '変更中' in clock.get_description():
        fail('home, the clock label still says %r' % clock.get_description())
    print('  pressed again: the button announced as %r' % travel.get_name())
    print('PASS')


if __name__ == '__main__':
    main()
