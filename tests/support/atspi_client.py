#!/usr/bin/python3
"""A screen reader's view of one program, for the end-to-end tests.

Run with DBUS_SESSION_BUS_ADDRESS naming the session whose accessibility bus
the program uses. Reads one command a line on stdin and answers each with one
JSON line on stdout:

    find PID          waits for the program's window to be on the bus
    text              the message box's text and whether it has the focus
    buttons           the names of the push buttons on view
    press NAME        presses the push button of that name through its action
    changes           the texts inserted into the box so far, in order
    tree              every object's role and name, to tell what went wrong
"""
import json
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

state = {"app": None, "changes": []}


def answer(value):
    sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def fresh_app():
    # What was read before may have changed: names, children, states.
    pyatspi.clearCache()
    state["app"].clear_cache()
    return state["app"]


def find(pid):
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        pyatspi.clearCache()
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    # Every question is asked of the program anew.
                    app.set_cache_mask(Atspi.Cache.NONE)
                    state["app"] = app
                    return {"ok": True}
            except Exception:
                continue
        time.sleep(0.1)
    return {"ok": False, "why": "no application with process id %d on the bus" % pid}


def message_box():
    for node in walk(fresh_app()):
        if node.getRole() == pyatspi.ROLE_LABEL:
            try:
                node.queryText()
            except NotImplementedError:
                continue
            return node
    return None


def text():
    box = message_box()
    if box is None:
        return {"why": "no text object"}
    content = box.queryText()
    return {"text": content.getText(0, -1), "name": box.name,
            "focused": box.getState().contains(pyatspi.STATE_FOCUSED)}


def buttons():
    return [node for node in walk(fresh_app()) if node.getRole() == pyatspi.ROLE_PUSH_BUTTON
            and node.getState().contains(pyatspi.STATE_SHOWING)]


def press(name):
    for button in buttons():
        if button.name == name:
            action = button.queryAction()
            return {"ok": bool(action.doAction(0)), "action": action.getName(0)}
    return {"ok": False, "why": "no button named %r" % name}


def on_text_changed(event):
    if event.type.startswith("object:text-changed:insert"):
        state["changes"].append(event.any_data)


def on_command(source, condition):
    line = sys.stdin.readline()
    if not line:
        GLib.idle_add(pyatspi.Registry.stop)
        return False
    command, _, argument = line.strip().partition(" ")
    try:
        if command == "find":
            answer(find(int(argument)))
        elif command == "text":
            answer(text())
        elif command == "buttons":
            answer({"buttons": [button.name for button in buttons()]})
        elif command == "press":
            answer(press(argument))
        elif command == "tree":
            answer({"tree": ["%s %r%s" % (node.getRoleName(), node.name,
                                          "" if node.getState().contains(pyatspi.STATE_SHOWING) else " (hidden)")
                             for node in walk(fresh_app())]})
        elif command == "changes":
            # Kept, not taken: the test asks again until the last one is in.
            answer({"changes": state["changes"]})
        else:
            answer({"why": "unknown command %r" % command})
    except Exception as error:  # the test reads the failure instead of waiting
        answer({"why": "%s: %s" % (type(error).__name__, error)})
    return True


pyatspi.Registry.registerEventListener(on_text_changed, "object:text-changed")
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
answer({"ready": True})
pyatspi.Registry.start()
