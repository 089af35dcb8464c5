"""A host that edits items holding twins (fields sharing an id, as other
clients store them) and knows where each field it sends came from.

`stored_sections(random)` makes the stored sections: twins of one or two
ids spread over sections, each stored entry with its own kind, attribute and
unknown key, and a mark (the unknown key "mark") that names it. `edit(random,
item)` changes the public item as a host does and returns, for each field it
sends, the index of the stored entry it came from (None for a field it
added). `check(...)` compares the sections stored after the update with that
knowledge.

Which fields the library must give their own entries is decided from the
host's knowledge and what the edit shows, never from the library's rule.
For a field F that came from stored entry T of id I:

- F is shown unchanged (title, type and value as stored) and no other
  stored entry of I, nor any other field of I the host sends, shows the
  same: it is F ("clear"), wherever it stands.
- Otherwise F must stand in T's section S, and S must be "readable" for I:
  no field of I there or elsewhere shows of a stored entry of I in S (or, for
  a field in S, of any other stored entry of I) something it does not show
  of its own entry (its section, title, type or value), except where a
  changed field G shows in S exactly the title, type and value of another
  entry X of S, X's own field H stands in S too and the four stand in one
  gap (below): then either of G and H may be read as X, and the fields
  between them are not told either.
- The clear fields of I in S (those from entries in S) mark places; they
  must stand in their stored order, and they cut the fields of I in S, and
  the stored entries of I in S, into gaps. F's gap must hold exactly what
  T's gap held: fields from the entries of that gap, in their stored order,
  and every entry of the gap either sent from there or sent clear elsewhere.

Anything else is ambiguous: a field removed from F's gap or moved into it,
fields of I reordered in F's gap, a changed field moved into S or shown with
another twin's title, type or value where it is not read as that twin. For
every field whatever its origin, `check` requires that no stored entry is
kept twice and that none lands on a field of another id."""

import copy

TITLES = ["T", "T", "T", "T", "U"]
KINDS = ["string", "string", "string", "gender", "concealed", "phone"]
KIND_OF_TYPE = {"Text": "string", "Concealed": "concealed", "Phone": "phone"}
SECTIONS = ["s0", "s1", "s2"]


def stored_sections(random):
    """Stored sections with 2 to 8 twins of id "x", sometimes twins of "y"
    and a field of its own id; each entry marked "m<n>", with its own kind,
    attribute or unknown key."""
    sections = [{"name": name, "title": name.upper(), "fields": []}
                for name in SECTIONS[:random.randint(1, 3)]]
    entries = []
    for id_, count in (("x", random.randint(2, 8)), ("y", random.choice([0, 0, 2, 3])),
                       ("solo", random.choice([0, 1]))):
        values = []
        for _ in range(count):
            kind = random.choice(KINDS)
            # Twins as other clients write them: now and then the same value.
            value = random.choice(values) if values and random.random() < 0.15 else \
                f"{id_}{len(values)}"
            values.append(value)
            entry = {"t": random.choice(TITLES), "n": id_, "k": kind, "v": value}
            if random.random() < 0.5:
                entry["a"] = {"guarded": f"g{len(entries)}"}
            entry[f"u{len(entries)}"] = len(entries)
            entry["mark"] = f"m{len(entries)}"
            entries.append(entry)
            section = random.choice(sections)
            section["fields"].insert(random.randint(0, len(section["fields"])), entry)
    return sections


def marks_of(sections):
    """Each stored entry by its mark, and its section's name."""
    return {field["mark"]: (field, section["name"])
            for section in sections for field in section.get("fields", [])}


def origins_as_read(item, sections):
    """The mark of the stored entry each field of the read item shows: the
    item lists each section's fields in its order."""
    stored = [field for section in sections for field in section.get("fields", [])]
    assert len(stored) == len(item["fields"])
    for field, entry in zip(item["fields"], stored):
        assert (field["id"], field["value"]) == (entry["n"], entry["v"]), (field, entry)
    return [entry["mark"] for entry in stored]


class Edit:
    """A host's edit of a read item: the fields sent and, beside each, the
    mark of the stored entry it came from (None when added)."""

    def __init__(self, random, item, origins):
        self.random = random
        self.item = copy.deepcopy(item)
        self.origins = list(origins)
        self.fresh = 0

    def new_text(self, prefix):
        self.fresh += 1
        return f"{prefix}{self.fresh}"

    def pick(self):
        return self.random.randrange(len(self.item["fields"])) if self.item["fields"] else None

    def section_ids(self):
        return [section["id"] for section in self.item["sections"]]

    def change_value(self):
        i = self.pick()
        if i is None:
            return
        field = self.item["fields"][i]
        others = [f["value"] for f in self.item["fields"] if f["id"] == field["id"]]
        # Now and then another twin's value, as a host may type it.
        field["value"] = self.random.choice(others) if self.random.random() < 0.2 else \
            self.new_text("n")

    def change_title(self):
        i = self.pick()
        if i is not None:
            self.item["fields"][i]["title"] = self.random.choice([self.new_text("t"), "U", "T"])

    def change_type(self):
        i = self.pick()
        if i is not None:
            self.item["fields"][i]["fieldType"] = self.random.choice(list(KIND_OF_TYPE))

    def remove(self):
        i = self.pick()
        if i is not None:
            del self.item["fields"][i]
            del self.origins[i]

    def move(self, to_section=True):
        """A field moved to another place: in another section, or in its own."""
        i = self.pick()
        if i is None:
            return
        field, origin = self.item["fields"].pop(i), self.origins.pop(i)
        if to_section:
            field["sectionId"] = self.random.choice(self.section_ids())
        at = self.random.randint(0, len(self.item["fields"]))
        self.item["fields"].insert(at, field)
        self.origins.insert(at, origin)

    def reorder_sections(self):
        self.random.shuffle(self.item["sections"])

    def remove_section(self):
        if len(self.item["sections"]) < 2:
            return
        gone = self.item["sections"].pop(self.random.randrange(len(self.item["sections"])))["id"]
        kept = [(f, o) for f, o in zip(self.item["fields"], self.origins)
                if f["sectionId"] != gone]
        self.item["fields"] = [f for f, _ in kept]
        self.origins = [o for _, o in kept]

    def add(self):
        field = {"id": self.new_text("new"), "title": "N", "sectionId":
                 self.random.choice(self.section_ids()), "fieldType": "Text",
                 "value": self.new_text("v"), "details": None}
        at = self.random.randint(0, len(self.item["fields"]))
        self.item["fields"].insert(at, field)
        self.origins.insert(at, None)


EDITS = [(Edit.change_value, 6), (Edit.change_title, 1), (Edit.change_type, 1), (Edit.remove, 2),
         (Edit.move, 2), (lambda edit: edit.move(to_section=False), 2),
         (Edit.reorder_sections, 1), (Edit.remove_section, 1), (Edit.add, 1)]


def edit(random, item, origins):
    """A few random edits of the read item: the item to send and the origin
    of each of its fields."""
    edit = Edit(random, item, origins)
    steps = [step for step, weight in EDITS for _ in range(weight)]
    for _ in range(random.randint(1, 4)):
        random.choice(steps)(edit)
    return edit.item, edit.origins


SHOWN = {"string": "Text", "gender": "Text", "concealed": "Concealed", "phone": "Phone"}


def shown(entry):
    """What the public item shows of a stored entry: title, type, value."""
    return entry["t"], SHOWN[entry["k"]], entry["v"]


def showing(field):
    return field["title"], field["fieldType"], field["value"]


def alike(field, entry, section):
    """Which of section, title, type and value a field shows as an entry."""
    return {name for name, same in zip(
        ("section", "title", "type", "value"),
        (field["sectionId"] == section,) + tuple(a == b for a, b in zip(showing(field),
                                                                        shown(entry))))
            if same}


def unambiguous(fields, origins, sections):
    """The indices of the sent fields whose origin the edit makes clear (see
    the module's text)."""
    marks = marks_of(sections)
    told = set()
    for id_ in {entry["n"] for entry, _ in marks.values()}:
        told |= unambiguous_of_id(id_, fields, origins, marks)
    return told


def unambiguous_of_id(id_, fields, origins, marks):
    twins = {mark: place for mark, place in marks.items() if place[0]["n"] == id_}
    mine = [i for i, f in enumerate(fields) if f["id"] == id_]
    clear = set()
    for i in mine:
        look = showing(fields[i])
        if look != shown(twins[origins[i]][0]):
            continue
        if sum(shown(entry) == look for entry, _ in twins.values()) == 1 and \
                sum(showing(fields[j]) == look for j in mine) == 1:
            clear.add(i)
    told = set(clear)

    # Fields that show of another entry what they do not show of their own.
    misleading = {}
    for i in mine:
        own_entry, own_section = twins[origins[i]]
        own = alike(fields[i], own_entry, own_section)
        misleading[i] = {mark for mark, (entry, section) in twins.items()
                         if mark != origins[i] and not alike(fields[i], entry, section) <= own}

    order = {mark: k for k, mark in enumerate(marks)}  # stored order
    for section in {section for _, section in twins.values()}:
        in_section = [i for i in mine if fields[i]["sectionId"] == section]
        anchors = [i for i in in_section if i in clear and twins[origins[i]][1] == section]
        anchor_order = [order[origins[i]] for i in anchors]
        if anchor_order != sorted(anchor_order):
            continue
        stored = sorted((mark for mark, (_, s) in twins.items() if s == section), key=order.get)

        def gap_of_field(i):
            return sum(in_section.index(a) < in_section.index(i) for a in anchors)

        def gap_of_mark(mark):
            return sum(order[origins[a]] < order[mark] for a in anchors)

        # Changed fields read as another twin of their section where that
        # twin's own field stands in the same gap: the span between them.
        spans = []
        readable = True
        for i in mine:
            if not misleading[i]:
                continue
            pointed = {m for m in misleading[i] if twins[m][1] == section}
            if fields[i]["sectionId"] != section and not pointed:
                continue
            [x] = misleading[i] if len(misleading[i]) == 1 else [None]
            holder = [h for h in in_section if origins[h] == x]
            if (x is None or fields[i]["sectionId"] != section or twins[x][1] != section or
                    showing(fields[i]) != shown(twins[x][0]) or
                    twins[origins[i]][1] != section or not holder or misleading[holder[0]] or
                    gap_of_field(i) != gap_of_field(holder[0]) or
                    gap_of_mark(x) != gap_of_mark(origins[i]) or
                    gap_of_field(i) != gap_of_mark(x)):
                readable = False
                break
            ends = sorted((in_section.index(i), in_section.index(holder[0])))
            spans.append((ends[0], ends[1]))
        if not readable:
            continue

        sent_clear = {origins[i] for i in clear}
        for gap in range(len(anchors) + 1):
            sent = [i for i in in_section if i not in clear and gap_of_field(i) == gap]
            held = [m for m in stored if gap_of_mark(m) == gap and m not in sent_clear]
            came = [origins[i] for i in sent]
            if came != held:
                continue
            for i in sent:
                at = in_section.index(i)
                if any(low <= at <= high for low, high in spans):
                    continue
                if misleading[i] or any(origins[i] in misleading[j] for j in mine):
                    continue
                told.add(i)
    return told


def stored_kind(field, entry):
    """The kind an entry is stored with after the field edits it: its own
    while the type it shows stays, else the new type's."""
    return entry["k"] if SHOWN[entry["k"]] == field["fieldType"] else \
        KIND_OF_TYPE[field["fieldType"]]


def check(test, sent, origins, stored_before, stored_after):
    """The stored sections after the update against the host's knowledge:
    each stored field is the sent field at its place; no entry is kept
    twice or by a field of another id; each field whose origin is clear
    keeps its own entry, whole."""
    marks = marks_of(stored_before)
    test.assertEqual([s["name"] for s in stored_after], [s["id"] for s in sent["sections"]])
    placed = []
    for section in stored_after:
        fields = [(i, f) for i, f in enumerate(sent["fields"]) if f["sectionId"] == section["name"]]
        test.assertEqual(len(section.get("fields", [])), len(fields), section["name"])
        placed += [(i, field, entry) for (i, field), entry in zip(fields, section.get("fields", []))]
    kept = [entry.get("mark") for _, _, entry in placed if "mark" in entry]
    test.assertEqual(len(kept), len(set(kept)), "an entry kept twice")
    told = unambiguous(sent["fields"], origins, stored_before)
    for i, field, entry in placed:
        test.assertEqual((entry["t"], entry["v"]), (field["title"], field["value"]))
        if "mark" in entry:
            test.assertEqual(marks[entry["mark"]][0]["n"], field["id"], "an entry of another id")
        if i in told:
            own = marks[origins[i]][0]
            test.assertEqual(entry, dict(own, t=field["title"], v=field["value"],
                                         k=stored_kind(field, own)))
    changed = {i for i in told if showing(sent["fields"][i]) != shown(marks[origins[i]][0])}
    return len(told), len(changed), sum(1 for o in origins if o is not None)
