import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { Modal, type ModalProps } from './Modal';

function renderModal(props: Partial<ModalProps> = {}) {
  const onClose = vi.fn();
  render(
    <div>
      <p>Page behind</p>
      <Modal isOpen onClose={onClose} title="Settings" {...props}>
        <button type="button">Inside</button>
      </Modal>
    </div>,
  );
  return onClose;
}

describe('Modal', () => {
  it('draws nothing while closed and a press anywhere calls nothing', () => {
    const onClose = renderModal({ isOpen: false });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.mouseDown(screen.getByText('Page behind'));
    expect(onClose).not.toHaveBeenCalled();
  });

  it('closes on a press outside the panel, not on one inside it', () => {
    const onClose = renderModal();
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Inside' }));
    fireEvent.mouseDown(screen.getByRole('heading', { level: 3, name: 'Settings' }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByText('Page behind'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('with closeOnOverlayClick false ignores outside presses; its close button still closes', async () => {
    const onClose = renderModal({ closeOnOverlayClick: false });
    fireEvent.mouseDown(screen.getByText('Page behind'));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('stops listening once closed', () => {
    const onClose = vi.fn();
    const { rerender } = render(<Modal isOpen onClose={onClose} />);
    rerender(<Modal isOpen={false} onClose={onClose} />);
    fireEvent.mouseDown(document.body);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('has no header strip without a title and close button, and a footer only when given', () => {
    render(
      <Modal isOpen showCloseButton={false} footer={<span>Actions</span>}>
        Body
      </Modal>,
    );
    const dialog = screen.getByRole('dialog');
    expect(dialog.children).toHaveLength(2);
    expect(dialog.querySelector('h3')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    expect(screen.getByText('Actions')).toBeTruthy();
  });

  it.each([
    ['sm', ['max-w-md']],
    ['base', ['max-w-2xl']],
    ['lg', ['max-w-4xl']],
    ['max-w-xl mx-auto', ['max-w-xl', 'mx-auto']],
  ])('size %j sets the panel classes %j', (size, classes) => {
    render(<Modal isOpen size={size} />);
    const panel = screen.getByRole('dialog');
    for (const name of classes) expect(panel.classList).toContain(name);
  });

  it('does not close on Escape', async () => {
    const onClose = renderModal();
    screen.getByRole('button', { name: 'Inside' }).focus();
    await userEvent.keyboard('{Escape}');
    expect(onClose).not.toHaveBeenCalled();
  });
});
