#!/usr/bin/env python3
"""The Home Assistant blueprint as Home Assistant loads it: YAML with its
!input tags, every input used defined, the trigger a motion sensor turning
on, and one action publishing to rotavued's rotation/alert topic."""

import sys

import yaml


class Input(str):
    pass


class BlueprintLoader(yaml.SafeLoader):
    pass


BlueprintLoader.add_constructor("!input", lambda loader, node: Input(loader.construct_scalar(node)))


def walk(value):
    if isinstance(value, dict):
        for item in value.values():
            yield from walk(item)
    elif isinstance(value, list):
        for item in value:
            yield from walk(item)
    else:
        yield value


def main(path):
    with open(path, encoding="utf-8") as f:
        doc = yaml.load(f, Loader=BlueprintLoader)
    faults = []
    blueprint = doc.get("blueprint", {})
    if blueprint.get("domain") != "automation":
        faults.append("domain is not automation")
    inputs = blueprint.get("input", {})
    used = {value for value in walk({k: v for k, v in doc.items() if k != "blueprint"})
            if isinstance(value, Input)}
    for name in sorted(used - set(inputs)):
        faults.append(f"!input {name} is not an input")
    for name in sorted(set(inputs) - used):
        faults.append(f"input {name} is never used")
    for name, spec in inputs.items():
        if "selector" not in spec:
            faults.append(f"input {name} has no selector")
    triggers = doc.get("triggers", [])
    if not (len(triggers) == 1 and triggers[0].get("trigger") == "state"
            and triggers[0].get("to") == "on"):
        faults.append("the trigger is not a state turning on")
    actions = doc.get("actions", [])
    if not (len(actions) == 1 and actions[0].get("action") == "mqtt.publish"):
        faults.append("the action is not one mqtt.publish")
    else:
        data = actions[0].get("data", {})
        if data.get("topic") != "{{ topic }}/rotation/alert":
            faults.append(f"publishes to {data.get('topic')!r}")
        if "{{ camera }}" not in str(data.get("payload")):
            faults.append("the payload does not name the camera")
    for fault in faults:
        print(f"{path}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
