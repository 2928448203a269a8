#!/usr/bin/python3
"""A screen reader's road through the launcher, by AT-SPI alone.

Reads and drives the tree as Orca would: finds controls by role and name,
invokes their action, sets fields through EditableText, and listens to the
announcements. Every wait is on the bus's answers, bounded.
    lecteur.py LANGUAGE [lent]    the whole road in that language ("fr", "en");
                                  "lent": the download is slowed, its progress is heard on the way
"""
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The bindings flag the interface getters whatever their version says.
warnings.filterwarnings("ignore", category=DeprecationWarning)

APPLICATION = "Velmora Online"
# What the reader looks for and hears, in each language.
WORDS = {
    "fr": {"install": "Installer", "started": "Installation commencée", "installed": "Installé : version 1.0.0",
           "progress": "Téléchargement : ", "pseudo": "Pseudo", "password": "Mot de passe",
           "stay": "Rester connecté", "sign_in": "Se connecter", "refused": "Connexion refusée : ",
           "signed_in": "Connecté : demo", "play": "Jouer"},
    "en": {"install": "Install", "started": "Installation started", "installed": "Installed: version 1.0.0",
           "progress": "Download: ", "pseudo": "Username", "password": "Password",
           "stay": "Stay signed in", "sign_in": "Sign in", "refused": "Sign-in refused: ",
           "signed_in": "Signed in: demo", "play": "Play"},
}
heard = []
current_app = None


def fail(text):
    print("ÉCHEC : " + text, flush=True)
    print("entendu : " + repr(heard), flush=True)
    sys.exit(1)


def on_announcement(event):
    heard.append(event.any_data)
    print("annonce : " + str(event.any_data), flush=True)


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, seconds, test):
    limit = time.monotonic() + seconds
    while True:
        pump()
        # Read afresh: what the window shows changes under the reader.
        if current_app is not None:
            current_app.clear_cache()
        value = test()
        if value:
            return value
        if time.monotonic() > limit:
            fail(what)
        time.sleep(0.05)


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == APPLICATION:
            return app
    return None


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def find(app, role, name=None, prefix=None):
    for node in walk(app):
        if node.get_role() != role:
            continue
        node_name = node.get_name() or ""
        if name is not None and node_name != name:
            continue
        if prefix is not None and not node_name.startswith(prefix):
            continue
        return node
    return None


def states(node):
    return node.get_state_set()


def invoke(node):
    action = node.get_action_iface()
    if action is None or action.get_n_actions() < 1:
        fail(f"« {node.get_name()} » n'a pas d'action")
    if not action.do_action(0):
        fail(f"« {node.get_name()} » refuse son action")


def heard_after(start, text):
    return any(h == text for h in heard[start:])


def heard_starting(start, prefix):
    return next((h for h in heard[start:] if h.startswith(prefix)), None)


def check_tree(app, frame, secrets):
    """Every control has a name, every rectangle lies in the window, no secret is readable."""
    window = frame.get_extents(Atspi.CoordType.WINDOW)
    controls = 0
    for node in walk(frame):
        role = node.get_role()
        name = node.get_name() or ""
        if node.get_action_iface() is not None and node.get_action_iface().get_n_actions() > 0 or role in (
                Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT, Atspi.Role.CHECK_BOX, Atspi.Role.PUSH_BUTTON,
                Atspi.Role.LINK):
            controls += 1
            if not name:
                fail(f"un contrôle sans nom : rôle {role.value_nick}")
        box = node.get_extents(Atspi.CoordType.WINDOW)
        if box.x < window.x or box.y < window.y or box.x + box.width > window.x + window.width \
                or box.y + box.height > window.y + window.height:
            fail(f"« {name} » hors de la fenêtre : {box.x},{box.y} {box.width}x{box.height}")
        readable = [name, node.get_description() or ""]
        text = node.get_text_iface()
        if text is not None:
            readable.append(text.get_text(0, -1) or "")
        for secret in secrets:
            if any(secret in r for r in readable):
                fail(f"un secret est lisible dans « {name} »")
    if controls < 10:
        fail(f"trop peu de contrôles : {controls}")
    return controls


def main():
    language = sys.argv[1] if len(sys.argv) > 1 else "fr"
    slowed = len(sys.argv) > 2 and sys.argv[2] == "lent"
    words = WORDS[language]
    Atspi.init()
    listener = Atspi.EventListener.new(on_announcement)
    listener.register("object:announcement")

    global current_app
    app = wait_for("l'application « Velmora Online » absente du bus", 60, application)
    current_app = app
    frame = wait_for("pas de fenêtre", 30, lambda: find(app, Atspi.Role.FRAME, APPLICATION))
    print(f"fenêtre : {frame.get_extents(Atspi.CoordType.WINDOW).width}x"
          f"{frame.get_extents(Atspi.CoordType.WINDOW).height}", flush=True)

    # 1. Install, found by role and name, invoked; the progress followed to "installed".
    install = wait_for(f"pas de bouton « {words['install']} »", 60,
                       lambda: find(app, Atspi.Role.PUSH_BUTTON, words["install"]))
    print("contrôles nommés : %d" % check_tree(app, frame, []), flush=True)
    # The reader moves the keyboard focus there, as Tab would.
    if not install.get_component_iface().grab_focus():
        fail("le bouton refuse le focus")
    wait_for("le focus n'arrive pas sur le bouton", 20, lambda: find(
        app, Atspi.Role.PUSH_BUTTON, words["install"]).get_state_set().contains(Atspi.StateType.FOCUSED))
    start = len(heard)
    invoke(install)
    wait_for(f"« {words['started']} » non annoncé", 30, lambda: heard_after(start, words["started"]))
    seen = set()

    def installed():
        bar = find(app, Atspi.Role.PROGRESS_BAR)
        if bar is not None and bar.get_value_iface() is not None:
            value = bar.get_value_iface().get_current_value()
            if 0 < value <= 100:
                seen.add(value)
        return heard_after(start, words["installed"])

    wait_for(f"« {words['installed']} » non annoncé", 120, installed)
    tenths = [h for h in heard[start:] if h.startswith(words["progress"])]
    print(f"progression lue : {sorted(seen)}; annoncée : {tenths}", flush=True)
    if len(tenths) > 10:
        fail("la progression est annoncée plus d'une fois par dixième")
    if slowed and (not seen or not tenths):
        fail("aucune valeur de progression lue ou annoncée")

    # 2. Sign in through EditableText: a wrong password refused, then the right one.
    pseudo = wait_for(f"pas de champ « {words['pseudo']} »", 20,
                      lambda: find(app, Atspi.Role.ENTRY, words["pseudo"]))
    password = find(app, Atspi.Role.PASSWORD_TEXT, words["password"])
    if password is None:
        fail(f"pas de champ « {words['password']} »")
    pseudo.get_editable_text_iface().set_text_contents("demo")
    wait_for("le pseudo n'est pas pris", 20, lambda: pseudo.get_text_iface().get_text(0, -1) == "demo")
    password.get_editable_text_iface().set_text_contents("mauvais-mot")
    # The field takes it, and never gives it back.
    wait_for("le mot de passe n'est pas pris", 20,
             lambda: find(app, Atspi.Role.PUSH_BUTTON, words["sign_in"]) is not None)
    if (password.get_text_iface().get_text(0, -1) or "") != "":
        fail("le mot de passe est lisible")
    stay = find(app, Atspi.Role.CHECK_BOX, words["stay"])
    if stay is None:
        fail(f"pas de case « {words['stay']} »")
    if stay.get_state_set().contains(Atspi.StateType.CHECKED):
        invoke(stay)
        wait_for("la case reste cochée", 20,
                 lambda: not find(app, Atspi.Role.CHECK_BOX, words["stay"]).get_state_set().contains(
                     Atspi.StateType.CHECKED))
    check_tree(app, frame, ["mauvais-mot"])
    start = len(heard)
    invoke(find(app, Atspi.Role.PUSH_BUTTON, words["sign_in"]))
    refusal = wait_for("refus non annoncé", 30, lambda: heard_starting(start, words["refused"]))
    print("refus : " + refusal, flush=True)
    password = find(app, Atspi.Role.PASSWORD_TEXT, words["password"])
    password.get_editable_text_iface().set_text_contents("demo-velmora")
    check_tree(app, frame, ["demo-velmora"])
    start = len(heard)
    invoke(wait_for(f"pas de « {words['sign_in']} » actif", 20,
                    lambda: find(app, Atspi.Role.PUSH_BUTTON, words["sign_in"])))
    wait_for(f"« {words['signed_in']} » non annoncé", 30, lambda: heard_after(start, words["signed_in"]))

    # 3. Play, now enabled.
    def play_enabled():
        play = find(app, Atspi.Role.PUSH_BUTTON, words["play"])
        return play if play is not None and play.get_state_set().contains(Atspi.StateType.ENABLED) else None

    invoke(wait_for(f"« {words['play']} » reste inactif", 30, play_enabled))
    print(f"{words['play']} invoqué", flush=True)
    listener.deregister("object:announcement")


if __name__ == "__main__":
    main()
