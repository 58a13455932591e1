# Runs on the controller: picks the cgroup binary for the board's
# architecture, copies it into the task's temporary folder on the board,
# runs the cgroup_run module there and removes the folder, all in one task.

import os

from ansible.errors import AnsibleAction, AnsibleActionFail
from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):

    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        task_vars = task_vars or {}
        result = super().run(tmp, task_vars)
        del tmp  # tmp no longer has any effect

        args = dict(self._task.args)
        build_dir = args.pop("build_dir")
        targets = args.pop("targets")
        try:
            arch = self._architecture(task_vars)
            if arch not in targets:
                raise AnsibleActionFail("no cgroup build for architecture %s (there is one for %s)"
                                        % (arch, ", ".join(targets)))
            binary = os.path.join(build_dir, targets[arch], "cgroup")
            if not os.path.isfile(binary):
                raise AnsibleActionFail("%s is not built (make %s)" % (binary, targets[arch]))
            tmpdir = self._connection._shell.tmpdir
            remote = self._connection._shell.join_path(tmpdir, "cgroup")
            self._transfer_file(binary, remote)
            self._fixup_perms2((tmpdir, remote), execute=True)
            args["binary"] = remote
            result.update(self._execute_module(module_args=args, task_vars=task_vars))
        except AnsibleAction as e:
            result.update(e.result)
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        return result

    def _architecture(self, task_vars):
        """ansible_architecture where the facts were gathered, else what
        uname -m says on the board, which is where the fact comes from."""
        facts = task_vars.get("ansible_facts") or {}
        if "architecture" in facts:
            return facts["architecture"]
        out = self._low_level_execute_command("uname -m", sudoable=False)
        if out["rc"] != 0:
            raise AnsibleActionFail("uname -m failed on the board: %s" % out["stderr"].strip())
        return out["stdout"].strip()
