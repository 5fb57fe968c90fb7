"""The embedded page driven as a user drives it: controls found by the text they show (or the tooltip
they raise), the pointer moved over them and real WebDriver clicks, and every wait bounded with a
message that says what did not appear.

Shared by the end-to-end tests and the streaming-cost benchmark.
"""
import re
import time

from webdriver_client import WebDriverError

# The innermost visible elements whose whole text is `text`, optionally only those inside a control
# (button, link, menu item), optionally within the first element `scope` selects.
FIND_BY_TEXT = """
const [text, scope, controlsOnly] = arguments;
const root = scope ? document.querySelector(scope) : document.body;
if (!root) return [];
const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
const exact = [...root.querySelectorAll('*')].filter((e) => visible(e) && e.innerText !== undefined
                                                      && e.innerText.trim() === text);
const innermost = exact.filter((e) => !exact.some((o) => o !== e && e.contains(o)));
const picked = innermost.map((e) => controlsOnly ? e.closest('button, a, [role=button], [role=menuitem], li') : e);
return [...new Set(picked.filter(Boolean))];
"""

VISIBLE_TEXT = "const s = arguments[0] ? document.querySelector(arguments[0]) : document.body; return s ? s.innerText : ''"

# Every value of the channel grid under its title, as {channel number: value text}.
CHANNEL_VALUES = r"""
const title = [...document.querySelectorAll('*')].find((e) => e.children.length === 0
                                                        && e.innerText && e.innerText.trim() === 'EEG Channels');
if (!title) return null;
const grid = title.parentElement;
const values = {};
for (const m of grid.innerText.matchAll(/Channel (\d+)\s+(-?\d+\.\d\d)\s*µV/g)) values[m[1]] = m[2];
return values;
"""


# The enabled button labelled arguments[1] inside arguments[0], once it and every element between them
# are fully opaque (the card's attach buttons fade in while the pointer is over the card).
SHOWN_BUTTON_IN = """
const [container, label] = arguments;
const button = [...container.querySelectorAll('button')].find((b) => b.innerText.trim() === label);
if (!button || button.disabled) return null;
for (let e = button; e && e !== container; e = e.parentElement) {
  if (getComputedStyle(e).opacity !== '1') return null;
}
return button;
"""


# The text of the tooltip the control (arguments[0]) raised, once the page has drawn two frames since the
# pointer came; null when it raised none. Only the tooltip its own trigger names counts: the one of the
# control the pointer just left may still be on the page.
TOOLTIP_OF = """
const [control, done] = arguments;
requestAnimationFrame(() => requestAnimationFrame(() => {
  const owner = control.closest('[aria-describedby]');
  const tooltip = owner && document.getElementById(owner.getAttribute('aria-describedby'));
  done(tooltip ? tooltip.innerText.trim() : null);
}));
"""


class PageWaitTimeout(AssertionError):
    """A bounded wait ran out; the message names what the page did not show."""


class PageDriver:
    def __init__(self, session, on_timeout=None):
        self.session = session
        self.on_timeout = on_timeout  # called with the message before a PageWaitTimeout is raised

    # Waiting

    def wait_until(self, probe, what, timeout=15, interval=0.2):
        """Calls `probe` until it returns something truthy, which it returns; fails naming `what`."""
        deadline = time.monotonic() + timeout
        last_error = None
        while True:
            try:
                value = probe()
                if value:
                    return value
            except WebDriverError as error:
                last_error = error
            if time.monotonic() > deadline:
                message = f"after {timeout} s the page still does not show {what}"
                if last_error:
                    message += f" (last WebDriver error: {last_error})"
                message += f"\nThe page reads:\n{self.visible_text()[:2000]}"
                if self.on_timeout:
                    self.on_timeout(message)
                raise PageWaitTimeout(message)
            time.sleep(interval)

    def visible_text(self, scope=None):
        try:
            return self.session.execute(VISIBLE_TEXT, scope) or ""
        except WebDriverError as error:
            return f"(page text unavailable: {error})"

    def wait_for_text(self, text, scope=None, timeout=15):
        """Waits for an element showing exactly `text`; returns it."""
        found = self.wait_until(lambda: self.session.execute(FIND_BY_TEXT, text, scope, False),
                                f"the text {text!r}" + (f" in {scope}" if scope else ""), timeout)
        return found[0]

    def wait_for_control(self, text, scope=None, timeout=15):
        """Waits for a button, link or menu item labelled `text`; returns it."""
        found = self.wait_until(lambda: self.session.execute(FIND_BY_TEXT, text, scope, True),
                                f"a control labelled {text!r}" + (f" in {scope}" if scope else ""), timeout)
        return found[0]

    def wait_for_enabled_control(self, text, scope=None, timeout=15):
        def enabled():
            controls = self.session.execute(FIND_BY_TEXT, text, scope, True)
            return next((c for c in controls if self.session.execute(
                "return !arguments[0].disabled && arguments[0].getAttribute('aria-disabled') !== 'true'", c)), None)
        return self.wait_until(enabled, f"an enabled control labelled {text!r}", timeout)

    def wait_for_absence(self, text, scope=None, timeout=15):
        self.wait_until(lambda: not self.session.execute(FIND_BY_TEXT, text, scope, False),
                        f"no more {text!r}" + (f" in {scope}" if scope else ""), timeout)

    # Pointer

    def hover(self, element):
        """Moves the pointer over `element`, scrolling it into the window first as a user would (a
        pointer move, unlike a click, does not scroll)."""
        self.session.execute("arguments[0].scrollIntoView({block: 'nearest', inline: 'nearest'})", element)
        self.session.hover(element)

    def click(self, element):
        self.session.click_element(element)

    def click_control(self, text, scope=None, timeout=15):
        self.click(self.wait_for_enabled_control(text, scope, timeout))

    def control_with_tooltip(self, tooltip, left_of=100, timeout=15):
        """The enabled control at the window's left edge (the sidebar) whose tooltip reads `tooltip`,
        found by moving the pointer over each of them as a user would (WebDriver does not point at
        disabled ones)."""
        def hover_each():
            controls = self.session.execute(
                "return [...document.querySelectorAll('button, a')].filter((e) => {"
                "  const r = e.getBoundingClientRect();"
                "  return r.width > 0 && r.right <= arguments[0] && !e.disabled; })", left_of)
            for control in controls:
                self.hover(control)
                if self.session.execute_async(TOOLTIP_OF, control) == tooltip:
                    return control
            return None
        return self.wait_until(hover_each, f"a sidebar control with the tooltip {tooltip!r}", timeout, interval=0.5)

    # Reading

    def channel_values(self):
        """{channel number: value text} of the EEG channel grid, or None when there is no grid."""
        return self.session.execute(CHANNEL_VALUES)


def wait_for_toasts_to_close(page, timeout=10):
    """Toasts go by themselves a few seconds after they came; waits until none is shown."""
    page.wait_until(lambda: page.session.execute("return document.querySelectorAll('[role=alert]').length === 0"),
                    "no toast in the top right corner", timeout)


def dialog_scope():
    return "[role=dialog]"


# The entries of the add dialog's open device menu, or null while it is closed.
DEVICE_MENU_ENTRIES = """
const button = document.querySelector('[role=dialog] button[aria-haspopup][aria-expanded=true]');
const menu = button && document.getElementById(button.getAttribute('aria-controls'));
return menu ? [...menu.querySelectorAll('li')].map((entry) => entry.innerText.trim()) : null;
"""


def open_device_menu_of_add_dialog(page):
    """The welcome screen's add card, then the dialog's "Select Device" menu; returns the menu's entries
    ("<name> (<address>)" for each headset listed and not added yet)."""
    page.click_control("Add New Device")
    page.wait_for_text("Add New Device", dialog_scope())
    page.click_control("Select Device", dialog_scope())
    page.wait_until(lambda: page.session.execute(DEVICE_MENU_ENTRIES) is not None, "the dialog's device menu")
    return page.session.execute(DEVICE_MENU_ENTRIES)


def add_from_device_menu(page, name, address):
    """In the add dialog with its device menu open: the headset's entry, then "Add Device"; returns its card."""
    page.click_control(f"{name} ({address})", dialog_scope())
    page.click_control("Add Device", dialog_scope())
    page.wait_for_absence("Add Device", dialog_scope())
    return device_card(page, name, address=address)


def add_saved_headset(page, name, address):
    """The welcome screen's add card, the device picked from the dialog's list, "Add Device"."""
    open_device_menu_of_add_dialog(page)
    return add_from_device_menu(page, name, address)


DETACH_TOOLTIP = "Detach current device and return to device list"
DETACH_DONE = "Device was disconnected successfully"


def open_detach_dialog(page, name):
    """The sidebar's detach control; returns the text of the dialog it opens, once it names the headset."""
    page.click(page.control_with_tooltip(DETACH_TOOLTIP))
    page.wait_for_text("Detach Device", dialog_scope(), timeout=10)
    return page.wait_until(lambda: name in (text := page.visible_text(dialog_scope())) and text,
                           f"the detach dialog naming {name!r}", timeout=5)


def confirm_detach(page):
    """"Detach Device" in the open detach dialog; returns once the device list says the headset was detached."""
    page.click_control("Detach Device", dialog_scope())
    page.wait_for_text("Add New Device", timeout=15)
    page.wait_until(lambda: not page.session.execute("return document.querySelector('[role=dialog]')"),
                    "the device list without the detach dialog", timeout=10)
    page.wait_for_text(DETACH_DONE, timeout=10)


def device_card(page, name, timeout=15, address=None):
    """The card headed `name`; with `address`, the one that shows that address too (headsets may share a name)."""
    return page.wait_until(
        lambda: page.session.execute(
            "return [...document.querySelectorAll('article')].find((a) => a.querySelector('h2, h3')"
            " && a.querySelector('h2, h3').innerText.trim() === arguments[0]"
            " && (!arguments[1] || a.innerText.includes(arguments[1])))", name, address),
        f"the device card of {name!r}" + (f" at {address}" if address else ""), timeout)


def attach_from_card(page, name, mode_button, address=None):
    """Points at the headset's card, so its attach buttons show, and clicks `mode_button` there."""
    card = device_card(page, name, address=address)
    page.hover(card)
    button = page.wait_until(
        lambda: page.session.execute(SHOWN_BUTTON_IN, card, mode_button),
        f"an enabled, fully shown {mode_button!r} button on the card of {name!r}")
    page.click(button)


def attach_in_raw_mode(page, name, address=None):
    attach_from_card(page, name, "Raw Mode", address)


def attach_in_metric_mode(page, name, address=None):
    attach_from_card(page, name, "Metric Mode", address)


def wait_for_changing_channels(page, timeout=20):
    """Two reads of the channel grid, a second apart, with all twelve channels and changed values."""
    first = page.wait_until(lambda: (v := page.channel_values()) and len(v) == 12 and v,
                            "\"EEG Channels\" with Channel 1 to 12 in µV", timeout)
    def changed():
        time.sleep(1)
        now = page.channel_values()
        return now and len(now) == 12 and now != first and now
    return first, page.wait_until(changed, "channel values that change between reads", timeout)


# The element that shows the given text and nothing else.
TEXT_ELEMENT = "(text) => [...document.querySelectorAll('*')].find((e) => e.childElementCount === 0 && e.innerText === text)"
# The number beside the focus meter's "/ 100" ("—" before the first focus packet).
SHOWN_FOCUS = f"""
const caption = ({TEXT_ELEMENT})('/ 100');
return caption ? caption.parentElement.innerText.replace('/ 100', '').trim() : null;
"""


def wait_for_focus(page, timeout=20):
    """The focus the metric screen's meter shows (0 to 100), once it shows one."""
    shown = page.wait_until(lambda: re.fullmatch(r"\d+", page.session.execute(SHOWN_FOCUS) or ""),
                            "a focus value beside \"/ 100\"", timeout)
    focus = int(shown.group())
    if not 0 <= focus <= 100:
        raise AssertionError(f"the focus meter shows {focus}")
    return focus


def scroll_to_text(page, text):
    """Scrolls the screen so that `text` shows (the window is smaller than the metric screen)."""
    page.session.execute(f"({TEXT_ELEMENT})(arguments[0]).scrollIntoView({{block: 'center'}})", text)


RECORDING_TIME = re.compile(r"^(?:(\d+)d:)?(?:(\d\d)h:)?(?:(\d\d)m:)?(\d\d)s$")


def seconds_of(recording_time):
    """The seconds of a shown recording time such as 01m:05s; None when it is not one."""
    match = RECORDING_TIME.match(recording_time.strip())
    if not match:
        return None
    days, hours, minutes, seconds = (int(part) if part else 0 for part in match.groups())
    return ((days * 24 + hours) * 60 + minutes) * 60 + seconds
