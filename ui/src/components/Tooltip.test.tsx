import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Tooltip } from './Tooltip';

describe('Tooltip', () => {
  it('shows its bubble while the pointer is over the trigger, and describes the trigger', () => {
    render(
      <Tooltip content="Add a headset" placement="right">
        <button type="button">Add</button>
      </Tooltip>,
    );
    const trigger = screen.getByRole('button', { name: 'Add' }).parentElement!;
    expect(screen.queryByRole('tooltip')).toBeNull();
    fireEvent.mouseEnter(trigger);
    const bubble = screen.getByRole('tooltip');
    expect(bubble.textContent).toBe('Add a headset');
    expect(bubble.classList).toContain('left-full');
    expect(trigger.getAttribute('aria-describedby')).toBe(bubble.id);
    fireEvent.mouseLeave(trigger);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('shows while the keyboard focus is in the trigger', () => {
    render(
      <Tooltip content="Record">
        <button type="button">Start</button>
      </Tooltip>,
    );
    const button = screen.getByRole('button', { name: 'Start' });
    fireEvent.focus(button);
    expect(screen.getByRole('tooltip').textContent).toBe('Record');
    fireEvent.blur(button);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it.each([[''], [undefined]])('with content %j shows nothing on hover', (content) => {
    render(
      <Tooltip content={content}>
        <span>Trigger</span>
      </Tooltip>,
    );
    fireEvent.mouseEnter(screen.getByText('Trigger').parentElement!);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});
