;;; read_diagnostics.el --- Emacs in batch reads the language server's findings through eglot and Flymake.
;; The init file named by VELMORA_EMACS_INIT (the README's lines) is loaded,
;; the script named by VELMORA_EMACS_FILE is opened as an author opens it, and
;; once Flymake holds eglot's diagnostics they are written to VELMORA_EMACS_OUT,
;; one a line: LINE:COLUMN:TYPE:TEXT (from 1, as Emacs counts).  Exits 1
;; when none come within a minute.

;; Debian's elpa-eglot is a package: the init file would find it activated.
(package-initialize)
(load (getenv "VELMORA_EMACS_INIT") nil t)
(find-file (getenv "VELMORA_EMACS_FILE"))
(unless (eq major-mode 'velmora-mode)
  (message "scenario.txt opened in %s, not velmora-mode" major-mode)
  (kill-emacs 1))
;; eglot-ensure connects once the command that opened the file is done.
(run-hooks 'post-command-hook)

(defun velmora-wait (what done)
  (let ((deadline (+ (float-time) 60)))
    (while (and (not (funcall done)) (< (float-time) deadline))
      (accept-process-output nil 0.1))
    (unless (funcall done)
      (message "%s did not come within a minute" what)
      (kill-emacs 1))))

(velmora-wait "eglot's connection" (lambda () (bound-and-true-p eglot--managed-mode)))
(velmora-wait "Flymake's diagnostics" (lambda () (flymake-diagnostics)))
;; The server sends all of a version's findings at once; let Flymake take them.
(accept-process-output nil 0.5)

(let ((lines
       (mapcar (lambda (d)
                 (save-excursion
                   (goto-char (flymake-diagnostic-beg d))
                   (format "%d:%d:%s:%s\n" (line-number-at-pos) (1+ (current-column))
                           (flymake-diagnostic-type d) (flymake-diagnostic-text d))))
               (flymake-diagnostics))))
  (with-temp-file (getenv "VELMORA_EMACS_OUT")
    (dolist (line (sort lines #'string<))
      (insert line))))
(kill-emacs 0)
